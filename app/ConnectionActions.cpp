// Loading the driver library and connecting to the programmer.
#include "app/TFormMain.h"

void TFormMain::BindConnectionHandlers()
{
    // Each update handler decides whether its action is enabled, both in the idle pass and right
    // before the action runs.
    actions_->SetHandlers(Action("actDLLLoad"), [this] { actDLLLoadExecute(); }, [this] { return EnableIfDLLIsClosed(); });
    actions_->SetHandlers(Action("actDLLUnload"), [this] { actDLLUnloadExecute(); },
                          [this] { return EnableIfDLLIsOpen(); });
    actions_->SetHandlers(Action("actKestruneConnect"), [this] { actKestruneConnectExecute(); },
                          [this] { return actKestruneConnectUpdate(); });
    actions_->SetHandlers(Action("actKestruneDisconnect"), [this] { actKestruneDisconnectExecute(); },
                          [this] { return actKestruneDisconnectUpdate(); });
}

void TFormMain::actDLLLoadExecute()
{
    session_.LoadDriver();
}

bool TFormMain::EnableIfDLLIsClosed()
{
    return !state_.IsDLLOpen();
}

void TFormMain::actDLLUnloadExecute()
{
    // The map is cleared before the session changes. If UnloadDriver then throws, the map is still
    // empty and the error is reported by the action list.
    ClearChipMap();
    session_.UnloadDriver();
}

bool TFormMain::EnableIfDLLIsOpen()
{
    return state_.IsDLLOpen();
}

void TFormMain::actKestruneConnectExecute()
{
    ClearChipMap();
    // If Connect throws, CreateDevice does not run.
    session_.Connect();
    session_.CreateDevice();
}

bool TFormMain::actKestruneConnectUpdate()
{
    return session_.CanConnect();
}

void TFormMain::actKestruneDisconnectExecute()
{
    // Teardown runs in the reverse order of the connect: the device goes first, then the
    // connection.
    session_.DestroyDevice();
    session_.Disconnect();
}

bool TFormMain::actKestruneDisconnectUpdate()
{
    return session_.CanDisconnect();
}
