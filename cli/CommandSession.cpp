/*
 * Runs one driver session in the window's order and keeps the labels that session writes.
 * LabelView stores label texts by name along with the chosen flash index and whether a choice is
 * enabled. CommandSession owns the state, the view and the Session that writes into both. Its
 * methods are called as Open, then SelectFlash, then RequireFlashCommand or RequireEntryPoint,
 * then Close, which the destructor repeats and which does nothing once it has run.
 */
#include "cli/CommandSession.h"

#include <exception>

#include "driver/KestruneError.h"
#include "flash/FlashRun.h"

namespace kest::cli {

namespace {

// These are the labels that describe one chip, so SelectFlash erases them before a new choice can
// leave the previous chip's text showing.
constexpr const char* kFlashInfoLabels[] = {
    "lblFlashID", "lblFlashFullName", "lblFlashProdName", "lblFlashSupported", "lblFlashProductorSupported",
};

// Connect is offered only when the library has all of these.
void RequireConnectEntryPoints(const DriverEntryPoints& entry)
{
    RequireEntryPoint(entry.KestUsbOpen, "KestUsbOpen");
    RequireEntryPoint(entry.KestUsbGetPldStatus, "KestUsbGetPldStatus");
    RequireEntryPoint(entry.KestUsbGetLoaderVersion, "KestUsbGetLoaderVersion");
    RequireEntryPoint(entry.KestDevCreate, "KestDevCreate");
}

}  // namespace

void LabelView::SetLabel(std::string_view name, const std::string& text)
{
    // A label set twice keeps only its latest text.
    labels_.insert_or_assign(std::string(name), text);
}

void LabelView::ResetFlashChoice(bool enabled)
{
    choiceEnabled_ = enabled;
    // -1 stands for no chip chosen until Select is called.
    selected_ = -1;
}

std::string LabelView::Label(std::string_view name) const
{
    // The map's std::less<> comparator lets the string_view be looked up without building a
    // std::string.
    auto found = labels_.find(name);
    return found == labels_.end() ? "??" : found->second;
}

void LabelView::ClearFlashInfo()
{
    for (const char* label : kFlashInfoLabels)
        labels_.erase(label);
}

CommandSession::CommandSession(std::string libraryPath) : libraryPath_(std::move(libraryPath)) {}

CommandSession::~CommandSession()
{
    try {
        Close();
    } catch (const std::exception&) {
    }
}

void CommandSession::Open()
{
    session_.LoadDriver(libraryPath_);
    // The entry points are checked only when the session reports that it cannot connect, so the
    // missing one is named before Connect is tried.
    if (!session_.CanConnect())
        RequireConnectEntryPoints(Entry());
    session_.Connect();
    session_.CreateDevice();
    // The state is checked only after both steps, so a Connect that returns without a programmer
    // still ends Open with an error.
    if (!state_.IsConnected())
        throw KestruneError("No Kestrune programmer is attached");
}

void CommandSession::SelectFlash(int index)
{
    // The window offers the choice only when the library can select a chip.
    if (!view_.FlashChoiceEnabled())
        kest::RequireEntryPoint(Entry().KestUsbSelectFlash, "KestUsbSelectFlash");
    view_.ClearFlashInfo();
    view_.Select(index);
    session_.SelectFlash(index);
}

void CommandSession::RequireFlashCommand(bool commandEntryPresent, const char* commandEntryName)
{
    // The message names whatever index the view holds, -1 if no chip was selected.
    const std::string flash = "Flash " + std::to_string(view_.SelectedFlashIndex());
    if (!session_.IsFlashProductUsable())
        throw KestruneError(flash + " cannot be used: the driver does not support its product");
    if (!commandEntryPresent)
        RaiseMissingEntryPoint(commandEntryName);
    if (state_.FlashHandle == 0)
        throw KestruneError(flash + " cannot be used: the driver made no flash object for it");
}

void CommandSession::RequireEntryPoint(bool present, const char* name)
{
    if (!present)
        RaiseMissingEntryPoint(name);
}

void CommandSession::Close()
{
    if (closed_)
        return;
    // The flag is set before any teardown, so a Close that raises is not tried again by the
    // destructor.
    closed_ = true;
    std::exception_ptr first;
    if (session_.CanDisconnect()) {
        try {
            session_.DestroyDevice();
            session_.Disconnect();
        } catch (const std::exception&) {
            first = std::current_exception();
        }
    }
    // The library is unloaded even when disconnecting failed; a second error is dropped in favour
    // of the first.
    if (state_.IsDLLOpen()) {
        try {
            session_.UnloadDriver();
        } catch (const std::exception&) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

}  // namespace kest::cli
