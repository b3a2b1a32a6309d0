// Handles: their values, and every call refusing one that is not live or of another kind.
#include <functional>
#include <map>

#include "SimHarness.h"

namespace kest::test {
namespace {

class Handles : public SimTest {};

// Connection handles start at 4097. Device and flash handles share one counter starting at 1.
// Destroying device 1 does not free its number, so the next device gets 4, not 1.
TEST_F(Handles, ConnectionsCountFrom4097AndDevicesShareOneCountWithFlashes)
{
    Load();
    EXPECT_EQ(sim->KestUsbOpen(), 4097u);
    EXPECT_EQ(sim->KestDevCreate(), 1u);
    EXPECT_EQ(sim->KestDevCreateFlash(1, 4097, 0x00EC), 2u);
    EXPECT_EQ(sim->KestDevCreateFlash(1, 4097, 0x00EC), 3u) << "every call makes a new handle";
    EXPECT_EQ(sim->KestUsbOpen(), 4098u);
    ASSERT_NE(sim->KestDevDestroy(1), 0);
    EXPECT_EQ(sim->KestDevCreate(), 4u) << "handles are never given out twice";
}

// Where the calls below put their answers.
struct Scratch {
    std::uint16_t id = 0;
    std::uint32_t value = 0;
    std::uint8_t state = 0;
    std::int32_t busy = 0;
    std::int32_t timedOut = 0;
    // One sector long, enough for the whole-sector write and the 16-byte read in HandleCalls.
    std::vector<std::uint8_t> data = std::vector<std::uint8_t>(kSector);
    // Its size matches the 100 passed as the buffer length to the name calls.
    char text[100] = {};
};

// One entry point with every argument but one handle fixed. `kind` picks the handle that must
// work, and it is also the word in the expected "Invalid <kind> handle <n>" text.
struct HandleCall {
    const char* kind;  // of the handle passed to call
    const char* name;
    std::function<Status(Handle)> call;
};

// Every entry point that takes a handle, called with that handle and valid other arguments.
std::vector<HandleCall> HandleCalls(const DriverEntryPoints& e, Handle usb, Handle dev, Scratch& s)
{
    // KestDevCreateFlash returns a handle, not a status, so a nonzero handle counts as success.
    auto created = [](Handle handle) { return Status(handle != 0); };
    return {
        {"USB", "KestUsbResetPLD", e.KestUsbResetPLD},
        {"USB", "KestUsbReset", e.KestUsbReset},
        {"USB", "GetFlashID", [&](Handle h) { return e.GetFlashID(h, &s.id); }},
        {"USB", "KestUsbGetLoaderVersion", [&](Handle h) { return e.KestUsbGetLoaderVersion(h, &s.id); }},
        {"USB", "KestUsbGetPldStatus", [&](Handle h) { return e.KestUsbGetPldStatus(h, &s.value); }},
        {"USB", "KestUsbGetPLDID", [&](Handle h) { return e.KestUsbGetPLDID(h, &s.id); }},
        {"USB", "KestUsbSetTimeOut", [&](Handle h) { return e.KestUsbSetTimeOut(h, 1, 1); }},
        {"USB", "KestUsbDEVEnter", [&](Handle h) { return e.KestUsbDEVEnter(h, &s.state); }},
        {"USB", "KestUsbDEVExit", [&](Handle h) { return e.KestUsbDEVExit(h, &s.state); }},
        {"USB", "KestUsbSelectFlash", [&](Handle h) { return e.KestUsbSelectFlash(h, 0); }},
        {"USB", "KestDevGetFlashID", [&, dev](Handle h) { return e.KestDevGetFlashID(dev, h, &s.id); }},
        {"USB", "KestDevCreateFlash", [&, dev](Handle h) { return created(e.KestDevCreateFlash(dev, h, 0xEC)); }},
        {"device", "KestDevIsSupported", [&](Handle h) { return e.KestDevIsSupported(h, 0xEC, &s.value); }},
        {"device", "KestDevIsProdSupported", [&](Handle h) { return e.KestDevIsProdSupported(h, 0xEC, &s.value); }},
        {"device", "KestDevGetFullName", [&](Handle h) { return e.KestDevGetFullName(h, 0xEC, s.text, 100); }},
        {"device", "KestDevGetProdName", [&](Handle h) { return e.KestDevGetProdName(h, 0xEC, s.text, 100); }},
        {"device", "KestDevSetWVerify", [&](Handle h) { return e.KestDevSetWVerify(h, 1); }},
        {"device", "KestDevGetFlashID", [&, usb](Handle h) { return e.KestDevGetFlashID(h, usb, &s.id); }},
        {"device", "KestDevCreateFlash", [&, usb](Handle h) { return created(e.KestDevCreateFlash(h, usb, 0xEC)); }},
        {"flash", "KestFlashBlank", [&](Handle h) { return e.KestFlashBlank(h, &s.value); }},
        {"flash", "KestFlashEraseAll", e.KestFlashEraseAll},
        {"flash", "KestFlashEraseSector", [&](Handle h) { return e.KestFlashEraseSector(h, 0); }},
        {"flash", "KestFlashReset", e.KestFlashReset},
        {"flash", "KestFlashGetDeviceSize", [&](Handle h) { return e.KestFlashGetDeviceSize(h, &s.value); }},
        {"flash", "KestFlashSetWVerify", [&](Handle h) { return e.KestFlashSetWVerify(h, 1); }},
        {"flash", "KestFlashRead", [&](Handle h) { return e.KestFlashRead(h, 0, s.data.data(), 16); }},
        {"flash", "KestFlashWrite", [&](Handle h) { return e.KestFlashWrite(h, 0, s.data.data(), kSector); }},
        {"flash", "KestCounterGet",
         [&](Handle h) { return e.KestCounterGet(h, &s.busy, &s.value, &s.state, &s.timedOut); }},
        {"flash", "KestCounterStart", e.KestCounterStart},
        {"flash", "KestCounterReset", e.KestCounterReset},
    };
}

TEST_F(Handles, EveryCallRefusesAHandleThatIsNotLiveOrOfAnotherKind)
{
    Load();
    Handle flash = OpenFlash(0);
    ASSERT_NE(flash, 0u);
    // The one handle each kind of call must accept. Every other candidate must be refused,
    // including 0 and 999999, a number no handle here reaches.
    const std::map<std::string, Handle> valid{{"USB", usb}, {"device", dev}, {"flash", flash}};
    Scratch scratch;
    for (const HandleCall& c : HandleCalls(*sim, usb, dev, scratch)) {
        for (Handle wrong : {Handle{0}, Handle{999999}, usb, dev, flash}) {
            // The right handle is skipped here. Any other handle, even a live one of another kind,
            // must fail and be reported as an invalid handle of the kind the call expects.
            if (wrong == valid.at(c.kind))
                continue;
            EXPECT_EQ(c.call(wrong), 0) << c.name << " took " << wrong;
            EXPECT_EQ(sim->LastError(), std::string("Invalid ") + c.kind + " handle " + std::to_string(wrong));
        }
        // The same call with the right handle must succeed, so the refusals above come from the
        // handle alone.
        EXPECT_NE(c.call(valid.at(c.kind)), 0) << c.name << ": " << sim->LastError();
    }
}

TEST_F(Handles, ClosedAndDestroyedHandlesAreRefusedAndSoAreTheirFlashes)
{
    Load();
    Handle flash = OpenFlash(1);
    std::uint32_t size = 0;
    // A second destroy fails as an invalid device handle. The device's flash handle gets its own
    // message rather than the invalid-handle text.
    ASSERT_NE(sim->KestDevDestroy(dev), 0);
    EXPECT_EQ(sim->KestDevDestroy(dev), 0);
    EXPECT_EQ(sim->LastError(), "Invalid device handle " + std::to_string(dev));
    EXPECT_EQ(sim->KestFlashGetDeviceSize(flash, &size), 0);
    EXPECT_EQ(sim->LastError(), "Flash handle " + std::to_string(flash) + " belongs to a destroyed device");

    dev = 0;
    flash = OpenFlash(1);
    ASSERT_NE(sim->KestUsbClose(usb), 0);
    EXPECT_EQ(sim->KestUsbClose(usb), 0);
    // Closing the connection invalidates flash handles made through it in the same way.
    EXPECT_EQ(sim->KestFlashGetDeviceSize(flash, &size), 0);
    EXPECT_EQ(sim->LastError(), "Flash handle " + std::to_string(flash) + " belongs to a closed USB connection");
}

TEST_F(Handles, OpeningFailsWithoutAProgrammer)
{
    // A device count of 0 makes every KestUsbOpen fail.
    Load("device_count = 0");
    EXPECT_EQ(sim->KestUsbOpen(), 0u);
    EXPECT_EQ(sim->LastError(), "No Kestrune programmer found");
}

TEST_F(Handles, ConnectionArgumentsAreChecked)
{
    Load();
    Handle usbHandle = Connect();
    // Only chips 0 and 1 exist, so both 2 and -1 are refused.
    EXPECT_EQ(sim->KestUsbSelectFlash(usbHandle, 2), 0);
    EXPECT_EQ(sim->LastError(), "Invalid chip number 2");
    EXPECT_EQ(sim->KestUsbSelectFlash(usbHandle, -1), 0);
    EXPECT_EQ(sim->KestUsbSetTimeOut(usbHandle, -1, 5), 0);
    EXPECT_EQ(sim->LastError(), "Invalid time-out: rx -1, tx 5");
    EXPECT_NE(sim->KestUsbSetTimeOut(usbHandle, 0, 5000), 0);
    // A null output pointer is refused before anything is written.
    EXPECT_EQ(sim->KestUsbGetPldStatus(usbHandle, nullptr), 0);
    EXPECT_EQ(sim->LastError(), "Null pointer argument");
}

}  // namespace
}  // namespace kest::test
