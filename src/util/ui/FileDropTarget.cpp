/*
 * TControlHook holds a guarded pointer to a control and to the widget it hooks: the control itself
 * for htControl, or the top window of the control (or of the first widget among its owners) for
 * htForm. Hooking saves that widget's acceptDrops flag, watches for its destruction and installs
 * an application-wide event filter, because drag events reach the innermost widget that takes
 * drops. eventFilter passes only the drag and drop events aimed at the hooked widget or its
 * descendants to the virtual HookedWndProc. Any change of control or target unhooks first, which
 * restores the saved flag, and then hooks again. TDropDst sets acceptDrops on the hooked widget
 * and turns each drop carrying local files into an OnFileDrop call.
 */
#include "util/ui/FileDropTarget.h"

#include "util/Error.h"
#include "util/Interaction.h"

#include <QApplication>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace rd {

// ---- TControlHook ----

TControlHook::TControlHook(QObject* owner) : QObject(owner) {}

// Unhooking removes the application filter and gives the hooked widget back its saved acceptDrops;
// the catch keeps any exception out of the destructor.
TControlHook::~TControlHook()
{
    try {
        SetHooked(false);
    } catch (...) {
    }
}

void TControlHook::SetControl(QWidget* control)
{
    // Unhook before control_ changes, so the flag is restored on the widget that was hooked and
    // not on a new one.
    SetHooked(false);
    if (control_)
        control_->removeEventFilter(this);
    // Connections are dropped only when the control really changes; Loaded passes the same control
    // again, and UniqueConnection then keeps the destroyed signal from being connected twice.
    if (control_ != control && control_)
        disconnect(control_, nullptr, this, nullptr);
    control_ = control;
    if (control_) {
        connect(control_, &QObject::destroyed, this, &TControlHook::ControlDestroyed, Qt::UniqueConnection);
        control_->installEventFilter(this); // its moves to another window
    }
    // May throw kNoHookTarget for htForm; control_ has already been stored by then.
    SetHooked(true);
}

void TControlHook::SetTarget(THookTarget target)
{
    SetHooked(false);
    target_ = target;
    SetHooked(true);
}

void TControlHook::Loaded()
{
    SetControl(control_);
}

QWidget* TControlHook::HookWindow() const
{
    // htControl with no control gives null, and SetHooked then returns without throwing.
    if (target_ == htControl)
        return control_;
    if (control_)
        return control_->window();
    for (QObject* owner = parent(); owner; owner = owner->parent()) {
        if (auto* widget = qobject_cast<QWidget*>(owner))
            return widget->window();
    }
    return nullptr;
}

void TControlHook::SetHooked(bool on)
{
    if (!on) {
        if (hooked_) {
            if (qApp)
                qApp->removeEventFilter(this);
            disconnect(hooked_, &QObject::destroyed, this, &TControlHook::HookedDestroyed);
            hooked_->setAcceptDrops(hookedAcceptDrops_);
        }
        hooked_ = nullptr;
        return;
    }
    // Already hooked means nothing to do: code that needs another widget, such as Rehook, has to
    // unhook first.
    if (hooked_)
        return;
    QWidget* window = HookWindow();
    if (!window) {
        // Only htForm treats a missing window as an error; htControl simply stays unhooked.
        if (target_ == htForm)
            throw Error(kNoHookTarget);
        return;
    }
    hooked_ = window;
    // Saved so that unhooking can restore it, because TDropDst overwrites the flag while hooked.
    hookedAcceptDrops_ = window->acceptDrops();
    connect(window, &QObject::destroyed, this, &TControlHook::HookedDestroyed);
    // Drag events reach the innermost widget that takes drops: watch them all, keep the window's.
    qApp->installEventFilter(this);
}

void TControlHook::ControlChanged(TChangeReason reason)
{
    // A removed control only clears control_; the window that is hooked stays hooked. Every other
    // reason hooks again, which does nothing while a widget is still hooked.
    if (reason == crRemoved)
        control_ = nullptr;
    else
        SetHooked(true);
}

bool TControlHook::HookedWndProc(QWidget*, QEvent*)
{
    return false;
}

void TControlHook::ReportError(const QString& text)
{
    if (errorFace_) {
        errorFace_->Fail(text.toStdString());
        return;
    }
    QMessageBox::critical(hooked_ ? hooked_->window() : nullptr, QStringLiteral("Relaydesk"), text);
}

bool TControlHook::eventFilter(QObject* watched, QEvent* e)
{
    // The window is read once the reparenting has finished, so the zero-delay timer defers the
    // rehook; returning false lets the event go on as usual.
    if (watched == control_ && e->type() == QEvent::ParentChange && target_ == htForm) {
        // The control moved to another window: hook that one once the move is complete.
        QTimer::singleShot(0, this, &TControlHook::Rehook);
        return false;
    }
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        break;
    default:
        return false;
    }
    auto* receiver = qobject_cast<QWidget*>(watched);
    // The filter sits on the application and sees every widget's events, so anything outside the
    // hooked widget is passed on untouched.
    if (!hooked_ || !receiver || (receiver != hooked_ && !hooked_->isAncestorOf(receiver)))
        return false;
    return HookedWndProc(receiver, e);
}

void TControlHook::Rehook()
{
    try {
        // The old window is unhooked explicitly, since SetHooked(true) ignores the call while
        // something is hooked. The work runs from the event loop, so errors are reported instead
        // of thrown.
        SetHooked(false);
        ControlChanged(crRehook);
    } catch (const std::exception& e) {
        ReportError(QString::fromStdString(e.what()));
    }
}

void TControlHook::ControlDestroyed()
{
    // With htControl the hooked window is the control: HookedDestroyed has let it go.
    ControlChanged(crRemoved);
}

void TControlHook::HookedDestroyed()
{
    // The widget is already gone, so its acceptDrops flag is not restored.
    if (qApp)
        qApp->removeEventFilter(this);
    hooked_ = nullptr;
}

// ---- TDropDst ----

TDropDst::TDropDst(QObject* owner) : TControlHook(owner) {}

void TDropDst::SetAcceptDrop(bool on)
{
    if (on == acceptDrop_)
        return;
    acceptDrop_ = on;
    UpdateAcceptFiles();
}

void TDropDst::Loaded()
{
    TControlHook::Loaded();
    UpdateAcceptFiles();
}

void TDropDst::ControlChanged(TChangeReason reason)
{
    TControlHook::ControlChanged(reason);
    UpdateAcceptFiles();
}

void TDropDst::UpdateAcceptFiles()
{
    // Does nothing while unhooked; Loaded and every ControlChanged apply the flag again to
    // whatever widget is hooked then.
    if (QWidget* window = HookedWindow())
        window->setAcceptDrops(acceptDrop_);
}

QStringList TDropDst::LocalPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        // URLs that are not local files (http, for example) are skipped, so a drag carrying only
        // those counts as no files.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

bool TDropDst::HookedWndProc(QWidget* receiver, QEvent* e)
{
    // DragLeave is never consumed, so the widget under the cursor still gets it.
    if (e->type() == QEvent::DragLeave)
        return false;
    auto* drop = static_cast<QDropEvent*>(e); // DragEnter and DragMove derive from it
    // Returning false leaves drags without local files, and every drag while drops are turned off,
    // to the receiving widget.
    if (!acceptDrop_ || LocalPaths(drop->mimeData()).isEmpty())
        return false; // not ours: the widget handles it as usual
    // Attaching never moves the source: ask for a copy (or a link) whatever was proposed.
    if (drop->possibleActions() & Qt::CopyAction)
        drop->setDropAction(Qt::CopyAction);
    else if (drop->possibleActions() & Qt::LinkAction)
        drop->setDropAction(Qt::LinkAction);
    else
        drop->setDropAction(drop->proposedAction());
    drop->accept();
    if (e->type() == QEvent::Drop) {
        // mapTo needs an ancestor; eventFilter has already checked that the receiver is the hooked
        // widget or lies inside it.
        const QPoint point = receiver->mapTo(HookedWindow(), drop->position().toPoint());
        DoFileDrop(LocalPaths(drop->mimeData()), point);
    }
    // Consumed, so the receiving widget does not handle the drag itself.
    return true;
}

void TDropDst::DoFileDrop(const QStringList& files, const QPoint& point)
{
    if (!OnFileDrop)
        return;
    try {
        OnFileDrop(this, files, point.x(), point.y());
    } catch (const std::exception& e) {
        ReportError(QString::fromStdString(e.what()));
    } catch (...) {
        ReportError(QStringLiteral("ファイルのドロップを処理できませんでした。"));
    }
}

} // namespace rd
