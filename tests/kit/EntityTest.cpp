/*
 * Checks that QRVBaseEntity fills Qt-declared properties from a QVariantMap, turns an entity back
 * into a map with or without null placeholders, and builds lists of entities from plist files and
 * from JSON and plist resources compiled with rcc. The test classes declare MEMBER properties, so
 * the meta-object system gives read and write access to plain fields. TestEmployee adds properties
 * on top of TestPerson, and TestShadow redeclares one of them. Each test builds its input, calls a
 * static factory or a conversion, and then checks the fields.
 */
#include "kit/QRVBaseEntity.h"

#include "platform/core/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Entities of the tests: a base with a few kinds of field and a subclass.
class TestPerson : public QRVBaseEntity {
    Q_OBJECT
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(int age MEMBER age)
    Q_PROPERTY(QVariantList tags MEMBER tags)
    Q_PROPERTY(QVariantMap extra MEMBER extra)
public:
    using QRVBaseEntity::QRVBaseEntity;
    QString name;
    // Starts at 0, so a dictionary value that was refused shows up as this default.
    int age = 0;
    QVariantList tags;
    QVariantMap extra;
};

class TestEmployee : public TestPerson {
    Q_OBJECT
    Q_PROPERTY(QString company MEMBER company)
    Q_PROPERTY(QString nickname MEMBER nickname)
    Q_PROPERTY(QObject *manager MEMBER manager)
public:
    using TestPerson::TestPerson;
    QString company;
    QString nickname;
    // A QObject property, which toDictionary turns into a nested dictionary of that object's own
    // properties.
    QObject *manager = nullptr;
};

// Redeclares a base property under the same name.
class TestShadow : public TestPerson {
    Q_OBJECT
    Q_PROPERTY(QString name MEMBER shadowName)
public:
    // Backs the redeclared "name" property, while TestPerson::name stays as the base-class one.
    QString shadowName;
};

namespace {

// Builds a QString from a UTF-8 literal, to keep the maps below short.
QString s(const char *t) { return QString::fromUtf8(t); }

TEST(Entity, FillsDeclaredPropertiesOfClassAndBases)
{
    // Mixes the cases the filler must tell apart: plain values, the null placeholder, a nested
    // map, a list, and a key that no property declares.
    const QVariantMap dict{{s("name"), s("Ann")},   {s("age"), 31},        {s("company"), s("Tide")},
                           {s("nickname"), QRVBaseEntity::nullPlaceholder()}, {s("extra"), QVariantMap{{s("x"), 1}}},
                           {s("tags"), QVariantList{s("a"), 2}},           {s("unknown"), s("ignored")}};
    // Fills both TestEmployee's own properties and those inherited from TestPerson.
    const auto e = QRVBaseEntity::initWithDictionary<TestEmployee>(dict);
    EXPECT_EQ(e->name, s("Ann"));
    EXPECT_EQ(e->age, 31);
    EXPECT_EQ(e->company, s("Tide"));
    EXPECT_TRUE(e->nickname.isNull());       // null placeholder is never set
    EXPECT_TRUE(e->extra.isEmpty());         // nested dictionaries are never set
    EXPECT_EQ(e->tags, (QVariantList{s("a"), 2}));

    TestPerson p;
    p.name = s("kept");
    // An empty dictionary sets nothing, so fields set before the call keep their values.
    p.initWithDictionary({});
    EXPECT_EQ(p.name, s("kept"));
    p.initWithDictionary({{s("age"), QVariantList{1}}}); // a value the property cannot take is passed over
    EXPECT_EQ(p.age, 0);
    // A null target object must be tolerated without touching anything.
    QRVBaseEntity::dictionaryToObj(nullptr, &TestPerson::staticMetaObject, dict); // nothing given: no crash

    // The element that is not a map still gives an entity with default fields, so the list stays
    // as long as the input and keeps its order.
    const auto list = QRVBaseEntity::initWithsDictionarys<TestPerson>({QVariantMap{{s("name"), s("a")}}, s("x"),
                                                                       QVariantMap{{s("name"), s("b")}}});
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->name, s("a"));
    EXPECT_TRUE(list[1]->name.isNull());
    EXPECT_EQ(list[2]->name, s("b"));
}

TEST(Entity, ToDictionaryWithAndWithoutNullPlaceholders)
{
    TestEmployee boss;
    boss.name = s("Bo");
    TestEmployee e;
    e.name = s("Ann");
    e.age = 3;
    e.tags = {s("t"), QVariant::fromValue<QObject *>(&boss)};
    e.manager = &boss;

    // Without placeholders, properties holding a null value, like the unset company, are left out
    // of the map.
    const QVariantMap plain = e.toDictionary(false);
    EXPECT_EQ(plain.value(s("name")), s("Ann"));
    EXPECT_EQ(plain.value(s("age")), 3);
    EXPECT_FALSE(plain.contains(s("company")));
    // The manager pointer comes back as a nested map, and so does the QObject held inside the tags
    // list.
    const QVariantMap manager = plain.value(s("manager")).toMap();
    EXPECT_EQ(manager.value(s("name")), s("Bo"));
    EXPECT_EQ(plain.value(s("tags")).toList().value(1).toMap().value(s("name")), s("Bo"));

    // With placeholders, every null property appears as the placeholder value instead of being
    // dropped.
    const QVariantMap withNull = e.toDictionary(true);
    EXPECT_TRUE(QRVBaseEntity::isNullPlaceholder(withNull.value(s("company"))));
    EXPECT_TRUE(QRVBaseEntity::isNullPlaceholder(withNull.value(s("nickname"))));

    // A base-class entry wins over the subclass's; a nil base entry removes the subclass's.
    TestShadow sh;
    sh.shadowName = s("sub");
    sh.name = s("base");
    EXPECT_EQ(sh.toDictionary(false).value(s("name")), s("base"));
    sh.name = QString();
    EXPECT_FALSE(sh.toDictionary(true).contains(s("name")));
    // Without placeholders the null base entry is skipped, so the subclass's value fills the key.
    EXPECT_EQ(sh.toDictionary(false).value(s("name")), s("sub"));

    // The description starts with the class name and the object's address, and shows null fields
    // as JSON-like null.
    EXPECT_TRUE(e.description().startsWith(s("<TestEmployee: 0x")));
    EXPECT_TRUE(e.description().contains(s("\"company\": null")));
}

TEST(Entity, PlistFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("people.plist"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Writes an XML plist whose root is an array holding one dictionary.
    f.write(core::PropertyList::toXml(QVariantList{QVariantMap{{s("name"), s("a")}, {s("age"), 4}}}));
    f.close();
    const auto people = QRVBaseEntity::initWithsContentsOfPlistFile<TestPerson>(path);
    ASSERT_EQ(people.size(), 1);
    EXPECT_EQ(people[0]->age, 4);

    // A missing file gives an empty list.
    EXPECT_TRUE(QRVBaseEntity::initWithsContentsOfPlistFile<TestPerson>(dir.filePath(s("none"))).isEmpty());
    const QString dictPath = dir.filePath(s("dict.plist"));
    // A plist whose root is a dictionary, not an array, also gives an empty list.
    ASSERT_TRUE(core::PropertyList::writeDictionary(dictPath, {{s("name"), s("a")}}));
    EXPECT_TRUE(QRVBaseEntity::initWithsContentsOfPlistFile<TestPerson>(dictPath).isEmpty());
}

TEST(Entity, CompiledInResources)
{
    // Build a resource bundle with the Qt resource compiler and register it.
    QTemporaryDir dir;
    // ASSERT inside this lambda only returns from the lambda, so a failed open does not end the
    // test by itself.
    const auto write = [&](const char *name, const QByteArray &data) {
        QFile f(dir.filePath(s(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    // One array, one single object, one malformed file and one plist, so that each factory meets
    // both the right and the wrong root.
    write("list.json", R"([{"name":"a","age":2},{"name":"b"}])");
    write("one.json", R"({"name":"solo"})");
    write("bad.json", "{nope");
    write("list.plist", core::PropertyList::toXml(QVariantList{QVariantMap{{s("name"), s("p")}}}));
    write("r.qrc", "<RCC><qresource prefix=\"/entitytest\"><file>list.json</file><file>one.json</file>"
                   "<file>bad.json</file><file>list.plist</file></qresource></RCC>");
    // Uses the rcc that belongs to the Qt build the test runs against.
    const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + s("/rcc");
    QProcess p;
    p.setWorkingDirectory(dir.path());
    // --binary writes a standalone .rcc file that can be registered at run time.
    p.start(rcc, {s("--binary"), s("-o"), s("r.rcc"), s("r.qrc")});
    // Waits up to 30 s and prints rcc's error output if it fails.
    ASSERT_TRUE(p.waitForFinished(30000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    ASSERT_TRUE(QResource::registerResource(dir.filePath(s("r.rcc"))));

    // The array factory returns an optional list, and the object factory returns a pointer that
    // can be null.
    const auto list = QRVBaseEntity::initWithsJsonResource<TestPerson>(s("list"), s("json"));
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(list->at(0)->age, 2);
    EXPECT_EQ(QRVBaseEntity::initWithJsonResource<TestPerson>(s("one"), s("json"))->name, s("solo"));
    EXPECT_EQ(QRVBaseEntity::initWithsPlistResource<TestPerson>(s("list"), s("plist")).value(0)->name, s("p"));

    EXPECT_FALSE(QRVBaseEntity::initWithsJsonResource<TestPerson>(s("one"), s("json")).has_value()); // not an array
    EXPECT_TRUE(QRVBaseEntity::initWithJsonResource<TestPerson>(s("list"), s("json")).isNull());     // not an object
    EXPECT_FALSE(QRVBaseEntity::initWithsJsonResource<TestPerson>(s("bad"), s("json")).has_value());
    EXPECT_TRUE(QRVBaseEntity::initWithJsonResource<TestPerson>(s("missing"), s("json")).isNull());
    // Unregisters the bundle so later tests do not see its files.
    QResource::unregisterResource(dir.filePath(s("r.rcc")));
}

} // namespace

#include "EntityTest.moc"
