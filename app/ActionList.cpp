#include "app/ActionList.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <algorithm>
#include <exception>

#include "driver/KestruneError.h"

ActionList::ActionList(QObject* parent, ErrorReporter reportError)
    : QObject(parent), reportError_(std::move(reportError))
{
    // "About to block" is the event loop going idle. A pass over pending messages from
    // inside a running command does not block, so no update runs in the middle of one.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &ActionList::LoopGoesIdle);
    // The timer only wakes the loop: running the pass from its handler would run it
    // inside a command's pass over pending messages too.
    deferredPass_.setSingleShot(true);
    connect(&deferredPass_, &QTimer::timeout, this, [this] { deferredPassDue_ = true; });
}

void ActionList::LoopGoesIdle()
{
    if (updating_ || blocked_)
        return;
    const Clock::time_point now = now_();
    const Clock::duration sinceLast = lastIdlePass_ ? now - *lastIdlePass_ : Clock::duration::max();
    if (!deferredPassDue_ && sinceLast >= Clock::duration::zero() && sinceLast < kIdlePassSpacing) {
        if (!deferredPass_.isActive())
            deferredPass_.start(std::chrono::ceil<std::chrono::milliseconds>(kIdlePassSpacing - sinceLast));
        return;
    }
    deferredPass_.stop();
    deferredPassDue_ = false;
    lastIdlePass_ = now;
    UpdateAll();
}

void ActionList::SetClock(Now now)
{
    now_ = std::move(now);
    lastIdlePass_.reset();
    deferredPass_.stop();
    deferredPassDue_ = false;
}

QAction* ActionList::Add(const char* name, const char* category, const QString& caption, const QString& hint,
                         bool enabled)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("category", QString::fromLatin1(category));
    action->setStatusTip(hint);
    action->setEnabled(enabled);
    actions_.push_back(action);
    handlers_.emplace_back();
    return action;
}

ActionList::Handlers& ActionList::HandlersOf(QAction* action)
{
    for (std::size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i] == action)
            return handlers_[i];
    throw std::logic_error("action not in this list");
}

void ActionList::SetHandlers(QAction* action, Execute execute, Update update)
{
    Handlers& handlers = HandlersOf(action);
    handlers.execute = std::move(execute);
    handlers.update = std::move(update);
}

void ActionList::BindButton(QAbstractButton* button, QAction* action, const QString& ownCaption)
{
    HandlersOf(action).bound = true;
    auto follow = [button, action, ownCaption] {
        button->setText(ownCaption.isEmpty() ? action->text() : ownCaption);
        button->setEnabled(action->isEnabled());
    };
    follow();
    connect(action, &QAction::changed, button, follow);
    connect(button, &QAbstractButton::clicked, this, [this, action] { Invoke(action); });
}

void ActionList::BindCheckBox(QAbstractButton* box, QAction* action)
{
    HandlersOf(action).bound = true;
    auto follow = [box, action] {
        box->setText(action->text());
        box->setEnabled(action->isEnabled());
    };
    follow();
    connect(action, &QAction::changed, box, follow);
}

void ActionList::Report(const std::string& message)
{
    if (reportError_)
        reportError_(message);
}

std::string ActionList::UpdateOne(QAction* action)
{
    const Handlers& handlers = HandlersOf(action);
    if (!handlers.update)
        return {};
    try {
        action->setEnabled(handlers.update());
        return {};
    } catch (const std::exception& error) {
        action->setEnabled(false);
        return error.what();
    }
}

void ActionList::Invoke(QAction* action)
{
    InvokeNow(action);
    emit Invoked(action);
}

void ActionList::InvokeNow(QAction* action)
{
    if (blocked_ && !IsKeptUsable(action))
        return;
    std::string error = UpdateOne(action);
    if (!error.empty()) {
        Report(error);
        return;
    }
    if (!action->isEnabled())
        return;
    try {
        if (const Execute& execute = HandlersOf(action).execute)
            execute();
    } catch (const std::exception& failure) {
        Report(failure.what());
    }
}

void ActionList::UpdateAll()
{
    // The error box below runs a loop of its own, which goes idle too.
    if (updating_ || blocked_)
        return;
    updating_ = true;
    std::string firstError;
    for (QAction* action : actions_) {
        if (!HandlersOf(action).bound)
            continue;
        std::string error = UpdateOne(action);
        if (firstError.empty())
            firstError = error;
    }
    if (firstError.empty()) {
        updateErrorShown_ = false;
    } else if (!updateErrorShown_) {
        updateErrorShown_ = true;
        Report(firstError);
    }
    updating_ = false;
}

void ActionList::SetBlocked(bool blocked, const std::vector<QAction*>& keepUsable)
{
    if (blocked == blocked_)
        return;
    blocked_ = blocked;
    keptUsable_ = blocked ? keepUsable : std::vector<QAction*>{};
    if (blocked) {
        enabledBeforeBlock_.clear();
        for (QAction* action : actions_) {
            enabledBeforeBlock_.push_back(action->isEnabled());
            if (!IsKeptUsable(action))
                action->setEnabled(false);
        }
        return;
    }
    for (std::size_t i = 0; i < actions_.size() && i < enabledBeforeBlock_.size(); ++i)
        actions_[i]->setEnabled(enabledBeforeBlock_[i]);
}

bool ActionList::IsKeptUsable(QAction* action) const
{
    return std::find(keptUsable_.begin(), keptUsable_.end(), action) != keptUsable_.end();
}

QAction* ActionList::Find(const QString& name) const
{
    for (QAction* action : actions_)
        if (action->objectName() == name)
            return action;
    return nullptr;
}
