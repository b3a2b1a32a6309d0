#include "app/ActionList.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <exception>

#include "driver/KestruneError.h"

namespace {

// The event that runs the pass: posted to the list, behind whatever else is pending.
QEvent::Type PassEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

ActionList::ActionList(QObject* parent, ErrorReporter reportError)
    : QObject(parent), reportError_(std::move(reportError))
{
    deferredPass_.setSingleShot(true);
    connect(&deferredPass_, &QTimer::timeout, this, &ActionList::PostPass);
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    // The controls start in their declared states: the first idle moment shows the real ones.
    Wake();
}

bool ActionList::eventFilter(QObject* watched, QEvent* event)
{
    // The list's own events and timer are no news, and neither is what the pass sends.
    if (watched != this && watched != &deferredPass_ && !updating_)
        Wake();
    return QObject::eventFilter(watched, event);
}

bool ActionList::event(QEvent* event)
{
    if (event->type() != PassEventType())
        return QObject::event(event);
    passPosted_ = false;
    // Unblocking and the end of a command wake the list again. An error box opened by
    // the pass runs a loop of its own, which delivers events too.
    if (!blocked_ && !updating_ && executing_ == 0) {
        lastIdlePass_ = now_();
        UpdateAll();
    }
    return true;
}

void ActionList::Wake()
{
    // A running command wakes the list once it has ended.
    if (blocked_ || executing_ > 0 || passPosted_)
        return;
    const Clock::duration sinceLast = lastIdlePass_ ? now_() - *lastIdlePass_ : Clock::duration::max();
    // A clock that went back gives no reason to wait.
    if (sinceLast < Clock::duration::zero() || sinceLast >= kIdlePassSpacing) {
        PostPass();
    } else if (!deferredPass_.isActive()) {
        deferredPass_.start(std::chrono::ceil<std::chrono::milliseconds>(kIdlePassSpacing - sinceLast));
    }
}

void ActionList::PostPass()
{
    deferredPass_.stop();
    if (passPosted_)
        return;
    passPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(PassEventType()), Qt::LowEventPriority);
}

void ActionList::SetClock(Now now)
{
    now_ = std::move(now);
    lastIdlePass_.reset();
    deferredPass_.stop();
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
    {
        ++executing_;
        const struct Ended {
            int& executing;
            ~Ended() { --executing; }
        } ended{executing_};
        InvokeNow(action);
    }
    // What the command changed is shown by the pass after it, also when one fell due
    // while it ran.
    Wake();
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
    Wake();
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
