// GLib's headers use `signals` as a field name; Qt may define it as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "platform/core/Keychain.h"

#include "platform/core/Bundle.h"
#include "platform/core/Scheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace core {

const QString Keychain::Service = QStringLiteral("service");
const QString Keychain::Account = QStringLiteral("account");
const QString Keychain::Generic = QStringLiteral("generic");
const QString Keychain::Label = QStringLiteral("label");
const QString Keychain::Description = QStringLiteral("description");
const QString Keychain::AccessGroup = QStringLiteral("accessGroup");
const QString Keychain::Accessible = QStringLiteral("accessible");

namespace {

using Attributes = Keychain::Attributes;
using Item = Keychain::Item;

// Every item of ours carries this attribute, so searches never reach other programs' items.
const char kSchemaAttribute[] = "xdg:schema";

QString schemaName() { return Bundle::bundleIdentifier() + QStringLiteral(".GenericPassword"); }

// Calls on the service (and on items) give up after this long.
constexpr int kCallTimeoutMs = 10000;

bool matches(const Attributes &attributes, const Attributes &query)
{
    for (auto it = query.cbegin(); it != query.cend(); ++it) {
        const auto found = attributes.constFind(it.key());
        if (found == attributes.cend() || *found != it.value())
            return false;
    }
    return true;
}

QString itemLabel(const Attributes &attributes)
{
    const QString label = attributes.value(Keychain::Label);
    if (!label.isEmpty())
        return label;
    QString name;
    for (const QString &key : {Keychain::Generic, Keychain::Service, Keychain::Account}) {
        name = attributes.value(key);
        if (!name.isEmpty())
            break;
    }
    return Bundle::executableName() + QStringLiteral(": ") + name;
}

struct GErrorHolder {
    GError *error = nullptr;
    ~GErrorHolder() { g_clear_error(&error); }
    GError **operator&() { return &error; }
    QString text() const { return error ? QString::fromUtf8(error->message) : QString(); }
};

GHashTable *toTable(const Attributes &attributes)
{
    GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        g_hash_table_insert(table, g_strdup(it.key().toUtf8().constData()), g_strdup(it.value().toUtf8().constData()));
    g_hash_table_insert(table, g_strdup(kSchemaAttribute), g_strdup(schemaName().toUtf8().constData()));
    return table;
}

Attributes fromTable(GHashTable *table)
{
    Attributes attributes;
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iter, table);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
        if (qstrcmp(static_cast<const char *>(key), kSchemaAttribute) == 0)
            continue;
        attributes.insert(QString::fromUtf8(static_cast<const char *>(key)),
                          QString::fromUtf8(static_cast<const char *>(value)));
    }
    return attributes;
}

// The items of one search, oldest first; unreferenced on destruction.
class ItemList {
public:
    explicit ItemList(GList *list)
    {
        for (GList *l = list; l; l = l->next)
            m_items.push_back(SECRET_ITEM(l->data));
        g_list_free(list);
        std::stable_sort(m_items.begin(), m_items.end(), [](SecretItem *a, SecretItem *b) {
            return secret_item_get_created(a) < secret_item_get_created(b);
        });
    }
    ~ItemList()
    {
        for (SecretItem *item : m_items)
            g_object_unref(item);
    }
    ItemList(const ItemList &) = delete;
    ItemList &operator=(const ItemList &) = delete;
    const std::vector<SecretItem *> &items() const { return m_items; }

private:
    std::vector<SecretItem *> m_items;
};

// The Secret Service over the session bus named by DBUS_SESSION_BUS_ADDRESS.
// Every operation answers false when the service could not be used (error() says why).
class SecretServiceStore {
public:
    ~SecretServiceStore() { close(); }

    void close()
    {
        if (m_service) {
            g_object_unref(m_service);
        }
        m_service = nullptr;
        if (m_bus) {

            g_object_unref(m_bus);
        }
        m_bus = nullptr;
    }

    QString error() const { return m_error; }

    bool find(const Attributes &query, std::optional<Item> &result)
    {
        result.reset();
        std::optional<ItemList> list;
        if (!search(query, true, list))
            return false;
        if (list->items().empty())
            return true;
        SecretItem *item = list->items().front();
        if (secret_item_get_locked(item))
            return fail(QStringLiteral("the item's collection is locked"));
        SecretValue *value = secret_item_get_secret(item);
        if (!value) {
            GErrorHolder error;
            if (!secret_item_load_secret_sync(item, nullptr, &error))
                return fail(error.text());
            value = secret_item_get_secret(item);
            if (!value)
                return fail(QStringLiteral("the item's secret could not be read"));
        }
        gsize length = 0;
        const gchar *data = secret_value_get(value, &length);
        Item found;
        found.secret = QByteArray(data, qsizetype(length));
        secret_value_unref(value);
        GHashTable *table = secret_item_get_attributes(item);
        found.attributes = fromTable(table);
        g_hash_table_unref(table);
        result = std::move(found);
        return true;
    }

    bool add(const Attributes &attributes, const QByteArray &secret)
    {
        if (!connect())
            return false;
        GErrorHolder error;
        SecretCollection *collection = secret_collection_for_alias_sync(
            m_service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        if (!collection)
            return fail(error.error ? error.text() : QStringLiteral("no default collection"));
        const bool locked = secret_collection_get_locked(collection);
        if (locked) {
            g_object_unref(collection);
            return fail(QStringLiteral("the default collection is locked"));
        }
        GHashTable *table = toTable(attributes);
        SecretValue *value = secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
        SecretItem *item = secret_item_create_sync(collection, nullptr, table, itemLabel(attributes).toUtf8().constData(),
                                                   value, SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
        secret_value_unref(value);
        g_hash_table_unref(table);
        g_object_unref(collection);
        if (!item)
            return fail(error.text());
        g_object_unref(item);
        return true;
    }

    bool update(const Attributes &query, const Attributes &attributes, const std::optional<QByteArray> &secret,
                bool &changed)
    {
        changed = false;
        std::optional<ItemList> list;
        if (!search(query, false, list))
            return false;
        for (SecretItem *item : list->items()) {
            if (secret_item_get_locked(item))
                return fail(QStringLiteral("the item's collection is locked"));
            GHashTable *current = secret_item_get_attributes(item);
            Attributes merged = fromTable(current);
            g_hash_table_unref(current);
            for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
                merged.insert(it.key(), it.value());
            GErrorHolder error;
            GHashTable *table = toTable(merged);
            const bool ok = secret_item_set_attributes_sync(item, nullptr, table, nullptr, &error);
            g_hash_table_unref(table);
            if (!ok)
                return fail(error.text());
            if (attributes.contains(Keychain::Label) &&
                !secret_item_set_label_sync(item, itemLabel(merged).toUtf8().constData(), nullptr, &error))
                return fail(error.text());
            if (secret) {
                SecretValue *value = secret_value_new(secret->constData(), secret->size(), "application/octet-stream");
                const bool stored = secret_item_set_secret_sync(item, value, nullptr, &error);
                secret_value_unref(value);
                if (!stored)
                    return fail(error.text());
            }
            changed = true;
        }
        return true;
    }

    bool remove(const Attributes &query, bool &removed)
    {
        removed = false;
        std::optional<ItemList> list;
        if (!search(query, false, list))
            return false;
        for (SecretItem *item : list->items()) {
            GErrorHolder error;
            if (!secret_item_delete_sync(item, nullptr, &error))
                return fail(error.text());
            removed = true;
        }
        return true;
    }

private:
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    bool connect()
    {
        if (m_service)
            return true;
        // Never let GLib look for or start a bus of its own.
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (address.isEmpty())
            return fail(QStringLiteral("no session bus"));
        GErrorHolder error;
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!m_bus)
            return fail(error.text());
        if (g_dbus_connection_is_closed(m_bus)) {
            close();
            return fail(QStringLiteral("the session bus connection is closed"));
        }
        // GLib's session connection ends the process when the bus goes away; the app outlives it.
        g_dbus_connection_set_exit_on_close(m_bus, FALSE);
        // Our own instance, not libsecret's shared one, so a reset can reach a new bus.
        SecretService *service =
            secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!service) {
            const QString why = error.text();
            close();
            return fail(why);
        }
        m_service = service;
        g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(m_service), kCallTimeoutMs);
        return true;
    }

    bool search(const Attributes &query, bool loadSecrets, std::optional<ItemList> &list)
    {
        if (!connect())
            return false;
        GErrorHolder error;
        GHashTable *table = toTable(query);
        const int flags = SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
        GList *found = secret_service_search_sync(m_service, nullptr, table, SecretSearchFlags(flags), nullptr, &error);
        g_hash_table_unref(table);
        if (error.error)
            return fail(error.text());
        list.emplace(found);
        return true;
    }

    GDBusConnection *m_bus = nullptr;
    SecretService *m_service = nullptr;
    QString m_error;
};

// How long the window's thread lets one keychain call run before it gives the Secret Service up
// for the run. A healthy service answers in milliseconds; one that is on the bus but stopped
// would otherwise cost the D-Bus time-out on every call.
constexpr int kServiceWaitMs = 1500;

// The Secret Service calls, one after another on a thread of their own: libsecret's calls block
// until the service answers. A worker that stopped answering is retired and never waited on again.
class ServiceWorker {
public:
    static std::shared_ptr<ServiceWorker> start()
    {
        auto worker = std::make_shared<ServiceWorker>();
        std::thread([worker] { worker->run(); }).detach();
        return worker;
    }

    void post(std::function<void(SecretServiceStore &)> job)
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
    }

    // Ends the thread once the job it runs now, if any, returns; queued jobs are dropped.
    void retire()
    {
        std::lock_guard lock(m_mutex);
        m_retired = true;
        m_jobs.clear();
        m_wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void(SecretServiceStore &)> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_retired || !m_jobs.empty(); });
                if (m_retired)
                    break;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job(m_store);
        }
        m_store.close();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void(SecretServiceStore &)>> m_jobs;
    bool m_retired = false;
    SecretServiceStore m_store;
};

// Runs `job` on the worker and waits for its answer at most kServiceWaitMs; nullopt when it did
// not come in time. On the application's thread the wait runs the event loop (user input held
// back), so the window keeps drawing and timers keep firing.
template <typename R>
std::optional<R> callService(ServiceWorker &worker, std::function<R(SecretServiceStore &)> job)
{
    struct Pending {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<R> result;
        QEventLoop *loop = nullptr; // touched on the application's thread only
    };
    auto pending = std::make_shared<Pending>();
    QCoreApplication *app = QCoreApplication::instance();
    const bool onAppThread = app && QThread::currentThread() == app->thread();
    worker.post([pending, job = std::move(job), app = QPointer<QCoreApplication>(app), onAppThread](SecretServiceStore &store) {
        R result = job(store);
        {
            std::lock_guard lock(pending->mutex);
            pending->result = std::move(result);
        }
        pending->done.notify_all();
        if (onAppThread && app) {
            QMetaObject::invokeMethod(app, [pending] {
                if (pending->loop)
                    pending->loop->quit();
            }, Qt::QueuedConnection);
        }
    });
    QDeadlineTimer deadline(kServiceWaitMs);
    auto answered = [&] {
        std::lock_guard lock(pending->mutex);
        return pending->result.has_value();
    };
    if (onAppThread) {
        while (!answered() && !deadline.hasExpired()) {
            QEventLoop loop;
            pending->loop = &loop;
            QTimer::singleShot(std::max<qint64>(1, deadline.remainingTime()), &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            pending->loop = nullptr;
        }
    } else {
        std::unique_lock lock(pending->mutex);
        pending->done.wait_for(lock, std::chrono::milliseconds(kServiceWaitMs), [&] { return pending->result.has_value(); });
    }
    std::lock_guard lock(pending->mutex);
    return std::move(pending->result);
}

// A write the stand-in took while the Secret Service failed, to be made on the service once it
// answers again; false when the service refused it.
using PendingWrite = std::function<bool(SecretServiceStore &)>;

struct State {
    QMutex mutex;
    bool inMemoryChosen = false;
    bool serviceFailed = false;
    QList<Item> memory;
    Keychain::Counts counts;
    std::shared_ptr<ServiceWorker> worker;
    // Writes kept by the stand-in only, oldest first, and the retry that takes them to the service.
    std::deque<PendingWrite> pending;
    bool retrying = false;
    TimerHandle retryTimer = 0;
    double retryDelay = 0;
    quint64 generation = 0; // bumped by resetForTests: a retry of an older generation changes nothing

    bool useMemory() const { return inMemoryChosen || serviceFailed; }

    std::shared_ptr<ServiceWorker> service()
    {
        if (!worker)
            worker = ServiceWorker::start();
        return worker;
    }

    // The Secret Service could not be used: keep what this run stores in memory from now on.
    void serviceFailedBecause(const QString &why)
    {
        if (serviceFailed)
            return;
        serviceFailed = true;
        if (worker)
            worker->retire();
        worker.reset();
        qWarning().noquote() << "keychain: the Secret Service is not available (" + why +
                                    "); items are kept in memory until it answers again";
    }
};

const QString kNoAnswer = QStringLiteral("no answer within %1 ms").arg(kServiceWaitMs);

// Never destroyed: GLib objects are not released during static destruction.
State &state()
{
    static State *s = new State;
    return *s;
}

std::optional<Item> memoryFind(const State &s, const Attributes &query)
{
    for (const Item &item : s.memory) {
        if (matches(item.attributes, query))
            return item;
    }
    return std::nullopt;
}

// What a call on the service answered: whether the service could be used, its answer, and why not.
template <typename T>
struct Answer {
    bool ok = false;
    T value{};
    QString error;
};

// Runs one call on the service with the state unlocked (the wait may run the event loop, which
// may call the keychain again); nullopt with the state switched to memory when the service failed.
template <typename T>
std::optional<T> askService(State &s, QMutexLocker<QMutex> &lock, std::function<Answer<T>(SecretServiceStore &)> job)
{
    std::shared_ptr<ServiceWorker> worker = s.service();
    lock.unlock();
    std::optional<Answer<T>> answer = callService<Answer<T>>(*worker, std::move(job));
    lock.relock();
    if (answer && answer->ok)
        return std::move(answer->value);
    // Only the worker that failed takes the service down; one retired meanwhile has been replaced.
    if (s.worker == worker)
        s.serviceFailedBecause(answer ? answer->error : kNoAnswer);
    return std::nullopt;
}

// Seconds between tries of a Secret Service that failed, while writes wait for it.
constexpr double kFirstRetrySeconds = 5;
constexpr double kLongestRetrySeconds = 60;

void scheduleRetry(State &s);

// Takes the waiting writes to the Secret Service, in order, on a worker of their own (a service
// that still hangs holds up that worker only). When all are made the keychain uses the service
// again; when one fails the next try is scheduled.
void retryPendingWrites()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.retryTimer = 0;
    if (s.retrying || s.pending.empty() || !s.serviceFailed || s.inMemoryChosen)
        return;
    s.retrying = true;
    const quint64 generation = s.generation;
    std::shared_ptr<ServiceWorker> worker = ServiceWorker::start();
    worker->post([worker, generation](SecretServiceStore &store) {
        State &s = state();
        for (;;) {
            PendingWrite write;
            {
                QMutexLocker lock(&s.mutex);
                if (s.generation != generation) {
                    worker->retire();
                    return;
                }
                if (s.pending.empty()) {
                    // Everything the stand-in kept is on the service now: back to it.
                    s.retrying = false;
                    s.serviceFailed = false;
                    s.memory.clear();
                    s.retryDelay = 0;
                    s.worker = worker;
                    qWarning().noquote() << "keychain: the Secret Service answers again; the items kept in memory "
                                            "are stored in it";
                    return;
                }
                write = s.pending.front();
            }
            const bool made = write(store);
            QMutexLocker lock(&s.mutex);
            if (s.generation != generation) {
                worker->retire();
                return;
            }
            if (!made) {
                s.retrying = false;
                worker->retire();
                scheduleRetry(s);
                return;
            }
            s.pending.pop_front();
        }
    });
}

// Arms the next try on the application's thread (the scheduler's thread); the state is locked.
void scheduleRetry(State &s)
{
    if (s.retryTimer || s.retrying || s.pending.empty())
        return;
    s.retryDelay = s.retryDelay <= 0 ? kFirstRetrySeconds : std::min(kLongestRetrySeconds, s.retryDelay * 2);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    s.retryTimer = TimerHandle(-1); // armed: the real handle follows on the application's thread
    const double delay = s.retryDelay;
    const quint64 generation = s.generation;
    QMetaObject::invokeMethod(app, [delay, generation] {
        const TimerHandle handle = Scheduler::shared().after(delay, [] { retryPendingWrites(); });
        State &s = state();
        QMutexLocker lock(&s.mutex);
        if (s.generation == generation && s.retryTimer == TimerHandle(-1))
            s.retryTimer = handle;
        else
            Scheduler::shared().cancel(handle);
    }, Qt::QueuedConnection);
}

// A write the Secret Service could not take: kept by the stand-in, to be made on the service
// when it answers again. Answers what the caller is told: false, it did not reach the keychain.
bool keptInMemoryOnly(State &s, PendingWrite write)
{
    if (s.inMemoryChosen)
        return true;
    s.pending.push_back(std::move(write));
    scheduleRetry(s);
    return false;
}

} // namespace

std::optional<Keychain::Item> Keychain::find(const Attributes &query)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    ++s.counts.finds;
    if (query.isEmpty())
        return std::nullopt;
    if (!s.useMemory()) {
        auto found = askService<std::optional<Item>>(s, lock, [query](SecretServiceStore &store) {
            Answer<std::optional<Item>> a;
            a.ok = store.find(query, a.value);
            a.error = store.error();
            return a;
        });
        if (found)
            return *found;
    }
    return memoryFind(s, query);
}

bool Keychain::add(const Attributes &attributes, const QByteArray &secret)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    ++s.counts.adds;
    if (attributes.isEmpty())
        return false;
    if (!s.useMemory()) {
        auto added = askService<bool>(s, lock, [attributes, secret](SecretServiceStore &store) {
            Answer<bool> a;
            a.ok = a.value = store.add(attributes, secret);
            a.error = store.error();
            return a;
        });
        if (added)
            return true;
    }
    s.memory.removeIf([&](const Item &item) { return item.attributes == attributes; });
    s.memory.append(Item{attributes, secret});
    return keptInMemoryOnly(s, [attributes, secret](SecretServiceStore &store) { return store.add(attributes, secret); });
}

bool Keychain::update(const Attributes &query, const Attributes &attributes, const std::optional<QByteArray> &secret)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    ++s.counts.updates;
    if (query.isEmpty())
        return false;
    if (!s.useMemory()) {
        auto changed = askService<bool>(s, lock, [query, attributes, secret](SecretServiceStore &store) {
            Answer<bool> a;
            a.ok = store.update(query, attributes, secret, a.value);
            a.error = store.error();
            return a;
        });
        if (changed)
            return *changed;
    }
    bool changed = false;
    for (Item &item : s.memory) {
        if (!matches(item.attributes, query))
            continue;
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            item.attributes.insert(it.key(), it.value());
        if (secret)
            item.secret = *secret;
        changed = true;
    }
    if (!changed)
        return false;
    return keptInMemoryOnly(s, [query, attributes, secret](SecretServiceStore &store) {
        bool updated = false;
        return store.update(query, attributes, secret, updated);
    });
}

bool Keychain::remove(const Attributes &query)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    ++s.counts.removes;
    if (query.isEmpty())
        return false;
    if (!s.useMemory()) {
        auto removed = askService<bool>(s, lock, [query](SecretServiceStore &store) {
            Answer<bool> a;
            a.ok = store.remove(query, a.value);
            a.error = store.error();
            return a;
        });
        if (removed)
            return *removed;
    }
    const bool removed = s.memory.removeIf([&](const Item &item) { return matches(item.attributes, query); }) > 0;
    // The item may be on the service from before it failed: the removal waits for it either way.
    const bool made = keptInMemoryOnly(s, [query](SecretServiceStore &store) {
        bool gone = false;
        return store.remove(query, gone);
    });
    return removed && made;
}

void Keychain::useInMemoryStore(bool inMemory)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.inMemoryChosen = inMemory;
}

bool Keychain::isUsingInMemoryStore()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.useMemory();
}

void Keychain::resetForTests()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.memory.clear();
    s.counts = {};
    s.serviceFailed = false;
    s.pending.clear();
    s.retrying = false;
    s.retryDelay = 0;
    ++s.generation;
    if (s.retryTimer && s.retryTimer != TimerHandle(-1))
        Scheduler::shared().cancel(s.retryTimer);
    s.retryTimer = 0;
    if (s.worker)
        s.worker->retire();
    s.worker.reset();
}

bool Keychain::hasPendingWrites()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return !s.pending.empty();
}

void Keychain::retryNow()
{
    {
        State &s = state();
        QMutexLocker lock(&s.mutex);
        if (s.retryTimer && s.retryTimer != TimerHandle(-1))
            Scheduler::shared().cancel(s.retryTimer);
        s.retryTimer = 0;
    }
    retryPendingWrites();
}

QList<Keychain::Item> Keychain::memoryItems()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.memory;
}

Keychain::Counts Keychain::counts()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.counts;
}

} // namespace core
