#pragma once
// Files dropped from the desktop onto a window. TControlHook watches the events of a control, or of
// the window that holds it, without changing that control's class; TDropDst turns each drop of
// local files into one OnFileDrop call with the paths in the order given and the drop point.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QMimeData;

namespace rd {

class Interaction;

enum THookTarget {
    htControl, // the control itself (and its inner parts, such as a list's viewport)
    htForm,    // the window that holds the control (or the owner), anywhere on it
};

// Raised when no window to watch can be found for htForm.
inline constexpr const char* kNoHookTarget = "フック先を特定できません。";

class TControlHook : public QObject {
    Q_OBJECT
public:
    enum TChangeReason { crRemoved, crRehook };

    explicit TControlHook(QObject* owner = nullptr);
    ~TControlHook() override;

    QWidget* Control() const { return control_; }
    // Unhooks, stores and hooks again.
    void SetControl(QWidget* control);
    THookTarget Target() const { return target_; }
    void SetTarget(THookTarget target);
    // The widget whose events are watched, or null.
    QWidget* HookedWindow() const { return hooked_; }
    // Hooks again once the owning window is complete.
    virtual void Loaded();

protected:
    // htForm: the window of Control, else of the first widget among the owners; htControl: Control.
    QWidget* HookWindow() const;
    // Throws rd::Error(kNoHookTarget) when htForm finds no window.
    void SetHooked(bool on);
    virtual void ControlChanged(TChangeReason reason);
    // One event of the hooked window or of a widget inside it; true when handled here (the event
    // is then not passed on).
    virtual bool HookedWndProc(QWidget* receiver, QEvent* e);
    // Errors of work started by an event go to the person, as the application reports errors.
    void ReportError(const QString& text);

    bool eventFilter(QObject* watched, QEvent* e) override;

public:
    // Where errors are shown; without one, a message box.
    void SetErrorFace(Interaction* face) { errorFace_ = face; }

private:
    void Rehook();
    void ControlDestroyed();
    void HookedDestroyed();

    QPointer<QWidget> control_;
    THookTarget target_ = htControl;
    QPointer<QWidget> hooked_;
    bool hookedAcceptDrops_ = false;
    Interaction* errorFace_ = nullptr;
};

class TDropDst : public TControlHook {
    Q_OBJECT
public:
    // The dropped local paths in the order given, the drop point in the hooked window's coordinates.
    using TFileDropEvent = std::function<void(TDropDst* sender, const QStringList& files, int x, int y)>;

    explicit TDropDst(QObject* owner = nullptr);

    TFileDropEvent OnFileDrop;
    bool AcceptDrop() const { return acceptDrop_; }
    void SetAcceptDrop(bool on);
    void Loaded() override;

    // The local paths a drag carries, in order; empty when there is none.
    static QStringList LocalPaths(const QMimeData* data);

protected:
    void ControlChanged(TChangeReason reason) override;
    bool HookedWndProc(QWidget* receiver, QEvent* e) override;
    void UpdateAcceptFiles();
    void DoFileDrop(const QStringList& files, const QPoint& point);

private:
    bool acceptDrop_ = true;
};

} // namespace rd
