#include "SessionFixture.h"

namespace kest::test {

std::string FakeSessionView::Label(const std::string& name) const
{
    auto found = labels.find(name);
    return found == labels.end() ? "??" : found->second;
}

void SessionFixture::Start(const std::string& settings, const std::string& library)
{
    // One working folder at a time: the old one gives the working folder back when it goes.
    TearDown();
    folder = std::make_unique<SimFolder>(settings, library);
    session = std::make_unique<Session>(state, view);
}

void SessionFixture::TearDown()
{
    if (session && state.IsDLLOpen()) {
        try {
            session->UnloadDriver();
        } catch (const std::exception&) {
            // A test that broke the connection on purpose may leave it unclosable.
        }
    }
    session.reset();
    folder.reset();
}

void SessionFixture::LoadAndConnect()
{
    session->LoadDriver();
    session->Connect();
    session->CreateDevice();
}

void SessionFixture::Select(int index)
{
    view.selectedFlash = index;
    session->SelectFlash(index);
}

}  // namespace kest::test
