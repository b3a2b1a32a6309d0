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
// the update handlers of the actions that a control is bound to run in an idle pass
// after the event loop has handled what woke it, and once more right before their
// action is invoked. Errors raised by either handler end at this boundary and are shown
// to the user.
//
// Any event the loop delivers is a wake. The pass runs from an event of its own, posted
// behind everything pending, as one more event among the others and never from inside
// the loop's dispatcher: whatever the pass does, the loop goes on reading the window
// system (a close is always heard). A loop that keeps waking (a screen reader asking
// about the window many times a second) gets at most one pass per kIdlePassSpacing: a
// wake sooner than that arms a single-shot timer for the rest of the spacing, which
// posts the pass, so the last state is always shown. No pass runs while a command
// runs, not even when the command lets the loop handle events: the command's end wakes
// the list again.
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
    // Tests set the clock that spaces the idle passes; the next wake brings one.
    void SetClock(Now now);

    // While blocked, no command runs and every bound action is disabled except those
    // kept usable, which can still be invoked; the idle pass does not run. Unblocking
    // restores the earlier states, and a pass follows.
    void SetBlocked(bool blocked, const std::vector<QAction*>& keepUsable = {});
    bool IsBlocked() const { return blocked_; }
    // True while an idle pass runs the update handlers, as opposed to an invocation.
    bool InIdlePass() const { return updating_; }

    QAction* Find(const QString& name) const;
    const std::vector<QAction*>& Actions() const { return actions_; }

signals:
    void Invoked(QAction* action);

protected:
    // Sees every event the loop delivers on this thread, as a wake; filters none.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Runs the posted pass, unless blocked or a command runs.
    bool event(QEvent* event) override;

private:
    struct Handlers {
        Execute execute;
        Update update;
        bool bound = false;
    };
    Handlers& HandlersOf(QAction* action);
    // Something woke the loop: posts the pass, or arms the timer for the end of the spacing.
    void Wake();
    // Posts the pass once; a posted one is not posted again.
    void PostPass();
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

    // Commands running, counting those invoked from within another.
    int executing_ = 0;

    Now now_ = [] { return Clock::now(); };
    std::optional<Clock::time_point> lastIdlePass_;
    // Fires when a deferred pass falls due, and posts it.
    QTimer deferredPass_;
    bool passPosted_ = false;
};
