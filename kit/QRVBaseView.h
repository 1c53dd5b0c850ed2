#pragma once
#include "kit/QRVViewProtocols.h"
#include "platform/core/Weak.h"
#include "platform/ui/Registry.h"
#include "platform/ui/View.h"

#include <QHash>
#include <QPointer>
#include <functional>

// The base of the application's custom views: filled by update(data), and reports what the user
// did to its delegate as an integer action code with optional data. The delegate is not owned;
// it reads as null once it is gone.
class QRVBaseView : public ui::View, public QRVUpdateProtocol {
    Q_OBJECT
public:
    explicit QRVBaseView(ui::View *superview = nullptr);
    explicit QRVBaseView(const QRectF &frame, ui::View *superview = nullptr);

    core::Weak<QRVViewActionProtocol> delegate() const { return m_delegate; }
    void setDelegate(core::Weak<QRVViewActionProtocol> delegate) { m_delegate = delegate; }

    // Sends viewDidAction(this, code, data) to the delegate at once; nothing without a delegate.
    void didAction(qint64 code, const QVariant &data = {});

    // Subclasses fill themselves here.
    void update(const QVariant &data) override;

private:
    core::Weak<QRVViewActionProtocol> m_delegate;
};

// A reusable cell of the page view and the column view; its reuse identifier is kept as its
// restoration identifier.
class QRVViewCell : public QRVBaseView {
    Q_OBJECT
public:
    explicit QRVViewCell(ui::View *superview = nullptr);
    explicit QRVViewCell(const QString &reuseIdentifier, ui::View *superview = nullptr);

    QString restorationIdentifier() const { return m_restorationIdentifier; }
    void setRestorationIdentifier(const QString &identifier) { m_restorationIdentifier = identifier; }

private:
    QString m_restorationIdentifier;
};

// A view loaded from the layout registered under its class name (ui::Nib). A subclass builds its
// subviews in its constructor and registers itself with QRV_REGISTER_NIB(ClassName).
class QRVNibView : public QRVBaseView {
    Q_OBJECT
public:
    using QRVBaseView::QRVBaseView;

    // The first top-level object of the named layout as it is (the caller owns it), or null for
    // an empty or unknown name.
    static ui::View *loadFromNib(const QString &name);
    // The layout named after T; null when there is none or it is not a T.
    template <typename T>
    static T *loadFromNib()
    {
        ui::View *view = loadFromNib(QString::fromLatin1(T::staticMetaObject.className()));
        auto *typed = qobject_cast<T *>(view);
        if (view && !typed)
            delete view;
        return typed;
    }
    // Registers T (made by its default constructor) as the layout of its class name.
    template <typename T>
    static void registerNib()
    {
        ui::Nib::registerView<T>(QString::fromLatin1(T::staticMetaObject.className()));
    }
};

// Registers a view class as the layout of its own name, once, at start-up.
#define QRV_REGISTER_NIB(ClassName)                                                                                    \
    namespace {                                                                                                        \
    const bool qrvNibRegistered_##ClassName = [] {                                                                     \
        QRVNibView::registerNib<ClassName>();                                                                          \
        return true;                                                                                                   \
    }();                                                                                                               \
    }

// Layouts that connect to an owner: the layout function builds the content view and sets the
// owner's outlets (the owner's subviews it keeps pointers to).
class QRVOwnerNib {
public:
    using Layout = std::function<ui::View *(QObject *owner)>;
    static void registerNib(const QString &name, Layout layout);
    // A layout for owners of class Owner; an owner of another class gets the layout with null.
    template <typename Owner>
    static void registerNib(const QString &name, std::function<ui::View *(Owner *)> layout)
    {
        registerNib(name, Layout([layout](QObject *owner) { return layout(qobject_cast<Owner *>(owner)); }));
    }
    static bool contains(const QString &name);
    // The content view of the named owner layout; a plain layout (ui::Nib) of that name is loaded
    // without outlets. Null for an unknown name.
    static ui::View *load(const QString &name, QObject *owner);
};

// A view whose content comes from the owner layout named nibOwnerName(): awakeFromNib loads it
// with the view as owner, keeps it as contentView (bottom-most subview) and takes its frame.
// Made by plain construction, the view has no content until awakeFromNib runs.
class QRVNibOwnerView : public QRVBaseView {
    Q_OBJECT
public:
    using QRVBaseView::QRVBaseView;

    ui::View *contentView() const { return m_contentView; }
    // The layout's name: the class name unless a subclass answers another.
    virtual QString nibOwnerName() const;
    // Loads the content. Subclasses call this first, then add their own set-up.
    virtual void awakeFromNib();

    // A new T with its content loaded.
    template <typename T>
    static T *loadFromNib()
    {
        auto *view = new T;
        view->awakeFromNib();
        return view;
    }

    void layoutSubviews() override;

private:
    QPointer<ui::View> m_contentView;
};

// Reuse identifiers of a page or column view: each registered with a layout (ui::Nib) or a cell
// class. make() answers a new view for the identifier: the registered layout, a new instance of
// the registered class, or the layout named by the identifier when nothing is registered.
class QRVCellRegistry {
public:
    void registerNib(const ui::Nib &nib, const QString &identifier);
    void registerClass(std::function<ui::View *()> factory, const QString &identifier);
    bool contains(const QString &identifier) const { return m_entries.contains(identifier); }
    ui::View *make(const QString &identifier) const;

    // A new cell of class Cell for the identifier with its reuse identifier set, or null (the
    // made view is dropped when it is not a Cell).
    template <typename Cell>
    Cell *makeCell(const QString &identifier) const
    {
        ui::View *view = make(identifier);
        auto *cell = qobject_cast<Cell *>(view);
        if (!cell) {
            delete view;
            return nullptr;
        }
        cell->setRestorationIdentifier(identifier);
        return cell;
    }

private:
    struct Entry {
        QString nib;                        // a layout name, or
        std::function<ui::View *()> make;   // a class
    };
    QHash<QString, Entry> m_entries;
};
