#pragma once

#include <QAction>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;

// The window's commands. Each action has an execute handler and an update handler;
// the update handlers of the actions that a control is bound to run whenever the event
// loop is about to wait (idle), and once more right before their action is invoked.
// Errors raised by either handler end at this boundary and are shown to the user.
//
// A loop that keeps waking (a screen reader asking about the window many times a
// second, each question a wake-up) goes idle after every wake. The idle pass runs at
// most once per kIdlePassSpacing then: a wake sooner than that arms a timer, and the
// pass runs at the first idle moment after it fires, so the last state is always shown.
class ActionList : public QObject {
    Q_OBJECT
public:
    using ErrorReporter = std::function<void(const std::string& message)>;
    using Execute = std::function<void()>;
    using Update = std::function<bool()>;  // answers whether the action is enabled
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr std::chrono::milliseconds kIdlePassSpacing{100};

    ActionList(QObject* parent, ErrorReporter reportError);

    QAction* Add(const char* name, const char* category, const QString& caption, const QString& hint,
                 bool enabled);
    void SetHandlers(QAction* action, Execute execute, Update update);

    // The button shows the action's caption (or its own, if given), follows its enabled
    // state and invokes it when clicked.
    void BindButton(QAbstractButton* button, QAction* action, const QString& ownCaption = {});
    // A check box takes the action's caption and enabled state; clicking only toggles it.
    void BindCheckBox(QAbstractButton* box, QAction* action);

    // Runs the action's update handler, then its execute handler if it is enabled, then
    // reports an error either raised; Invoked follows in every case.
    void Invoke(QAction* action);
    // One idle pass over the bound actions.
    void UpdateAll();
    // Tests set the clock that spaces the idle passes; the next idle moment runs one.
    void SetClock(Now now);

    // While blocked, no command runs and every bound action is disabled except those
    // kept usable, which can still be invoked; the idle pass does not run. Unblocking
    // restores the earlier states.
    void SetBlocked(bool blocked, const std::vector<QAction*>& keepUsable = {});
    bool IsBlocked() const { return blocked_; }
    // True while an idle pass runs the update handlers, as opposed to an invocation.
    bool InIdlePass() const { return updating_; }

    QAction* Find(const QString& name) const;
    const std::vector<QAction*>& Actions() const { return actions_; }

signals:
    void Invoked(QAction* action);

private:
    struct Handlers {
        Execute execute;
        Update update;
        bool bound = false;
    };
    Handlers& HandlersOf(QAction* action);
    // The event loop is about to wait: runs the idle pass unless one ran a moment ago.
    void LoopGoesIdle();
    // Runs the update handler; on an error the action is disabled and the message returned.
    std::string UpdateOne(QAction* action);
    void InvokeNow(QAction* action);
    bool IsKeptUsable(QAction* action) const;
    void Report(const std::string& message);

    ErrorReporter reportError_;
    std::vector<QAction*> actions_;
    std::vector<Handlers> handlers_;
    std::vector<bool> enabledBeforeBlock_;
    std::vector<QAction*> keptUsable_;
    bool blocked_ = false;
    bool updating_ = false;
    // An update error is shown once; it is shown again only after a pass without errors.
    bool updateErrorShown_ = false;

    Now now_ = [] { return Clock::now(); };
    std::optional<Clock::time_point> lastIdlePass_;
    // Fires when a deferred idle pass is due; its wake-up is the idle moment it runs in.
    QTimer deferredPass_;
    bool deferredPassDue_ = false;
};
