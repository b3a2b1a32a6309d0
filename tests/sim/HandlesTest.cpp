// Handles: their values, and every call refusing one that is not live or of another kind.
#include <functional>

#include "SimHarness.h"

namespace kest::test {
namespace {

class Handles : public SimTest {};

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

TEST_F(Handles, EveryCallRefusesAHandleThatIsNotLiveOrOfAnotherKind)
{
    Load();
    Handle flash = OpenFlash(0);
    ASSERT_NE(flash, 0u);
    std::uint16_t id16 = 0;
    std::uint32_t value = 0;
    std::uint8_t state = 0;
    std::int32_t busy = 0, timedOut = 0;
    std::uint8_t counterValue = 0;
    std::vector<std::uint8_t> data(kSector);
    char text[100];
    const DriverEntryPoints& e = *sim;

    using Call = std::function<Status(Handle)>;
    struct Case {
        const char* kind;
        Handle valid;
        std::vector<std::pair<const char*, Call>> calls;
    };
    std::vector<Case> cases{
        {"USB", usb, {{"KestUsbResetPLD", e.KestUsbResetPLD}, {"KestUsbReset", e.KestUsbReset},
                      {"GetFlashID", [&](Handle h) { return e.GetFlashID(h, &id16); }},
                      {"KestUsbGetLoaderVersion", [&](Handle h) { return e.KestUsbGetLoaderVersion(h, &id16); }},
                      {"KestUsbGetPldStatus", [&](Handle h) { return e.KestUsbGetPldStatus(h, &value); }},
                      {"KestUsbGetPLDID", [&](Handle h) { return e.KestUsbGetPLDID(h, &id16); }},
                      {"KestUsbSetTimeOut", [&](Handle h) { return e.KestUsbSetTimeOut(h, 1, 1); }},
                      {"KestUsbDEVEnter", [&](Handle h) { return e.KestUsbDEVEnter(h, &state); }},
                      {"KestUsbDEVExit", [&](Handle h) { return e.KestUsbDEVExit(h, &state); }},
                      {"KestUsbSelectFlash", [&](Handle h) { return e.KestUsbSelectFlash(h, 0); }},
                      {"KestDevGetFlashID", [&](Handle h) { return e.KestDevGetFlashID(dev, h, &id16); }},
                      {"KestDevCreateFlash", [&](Handle h) { return Status(e.KestDevCreateFlash(dev, h, 0xEC) != 0); }}}},
        {"device", dev, {{"KestDevIsSupported", [&](Handle h) { return e.KestDevIsSupported(h, 0xEC, &value); }},
                         {"KestDevIsProdSupported", [&](Handle h) { return e.KestDevIsProdSupported(h, 0xEC, &value); }},
                         {"KestDevGetFullName", [&](Handle h) { return e.KestDevGetFullName(h, 0xEC, text, 100); }},
                         {"KestDevGetProdName", [&](Handle h) { return e.KestDevGetProdName(h, 0xEC, text, 100); }},
                         {"KestDevSetWVerify", [&](Handle h) { return e.KestDevSetWVerify(h, 1); }},
                         {"KestDevGetFlashID", [&](Handle h) { return e.KestDevGetFlashID(h, usb, &id16); }},
                         {"KestDevCreateFlash", [&](Handle h) { return Status(e.KestDevCreateFlash(h, usb, 0xEC) != 0); }}}},
        {"flash", flash, {{"KestFlashBlank", [&](Handle h) { return e.KestFlashBlank(h, &value); }},
                          {"KestFlashEraseAll", e.KestFlashEraseAll},
                          {"KestFlashEraseSector", [&](Handle h) { return e.KestFlashEraseSector(h, 0); }},
                          {"KestFlashReset", e.KestFlashReset},
                          {"KestFlashGetDeviceSize", [&](Handle h) { return e.KestFlashGetDeviceSize(h, &value); }},
                          {"KestFlashSetWVerify", [&](Handle h) { return e.KestFlashSetWVerify(h, 1); }},
                          {"KestFlashRead", [&](Handle h) { return e.KestFlashRead(h, 0, data.data(), 16); }},
                          {"KestFlashWrite", [&](Handle h) { return e.KestFlashWrite(h, 0, data.data(), kSector); }},
                          {"KestCounterGet", [&](Handle h) { return e.KestCounterGet(h, &busy, &value, &counterValue, &timedOut); }},
                          {"KestCounterStart", e.KestCounterStart},
                          {"KestCounterReset", e.KestCounterReset}}},
    };
    for (const Case& c : cases) {
        for (const auto& [name, call] : c.calls) {
            for (Handle wrong : {Handle{0}, Handle{999999}, usb, dev, flash}) {
                if (wrong == c.valid)
                    continue;
                EXPECT_EQ(call(wrong), 0) << name << " took " << wrong;
                EXPECT_EQ(sim->LastError(), std::string("Invalid ") + c.kind + " handle " + std::to_string(wrong));
            }
            EXPECT_NE(call(c.valid), 0) << name << ": " << sim->LastError();
        }
    }
}

TEST_F(Handles, ClosedAndDestroyedHandlesAreRefusedAndSoAreTheirFlashes)
{
    Load();
    Handle flash = OpenFlash(1);
    std::uint32_t size = 0;
    ASSERT_NE(sim->KestDevDestroy(dev), 0);
    EXPECT_EQ(sim->KestDevDestroy(dev), 0);
    EXPECT_EQ(sim->LastError(), "Invalid device handle " + std::to_string(dev));
    EXPECT_EQ(sim->KestFlashGetDeviceSize(flash, &size), 0);
    EXPECT_EQ(sim->LastError(), "Flash handle " + std::to_string(flash) + " belongs to a destroyed device");

    dev = 0;
    flash = OpenFlash(1);
    ASSERT_NE(sim->KestUsbClose(usb), 0);
    EXPECT_EQ(sim->KestUsbClose(usb), 0);
    EXPECT_EQ(sim->KestFlashGetDeviceSize(flash, &size), 0);
    EXPECT_EQ(sim->LastError(), "Flash handle " + std::to_string(flash) + " belongs to a closed USB connection");
}

TEST_F(Handles, OpeningFailsWithoutAProgrammer)
{
    Load("device_count = 0");
    EXPECT_EQ(sim->KestUsbOpen(), 0u);
    EXPECT_EQ(sim->LastError(), "No Kestrune programmer found");
}

TEST_F(Handles, ConnectionArgumentsAreChecked)
{
    Load();
    Handle usbHandle = Connect();
    EXPECT_EQ(sim->KestUsbSelectFlash(usbHandle, 2), 0);
    EXPECT_EQ(sim->LastError(), "Invalid chip number 2");
    EXPECT_EQ(sim->KestUsbSelectFlash(usbHandle, -1), 0);
    EXPECT_EQ(sim->KestUsbSetTimeOut(usbHandle, -1, 5), 0);
    EXPECT_EQ(sim->LastError(), "Invalid time-out: rx -1, tx 5");
    EXPECT_NE(sim->KestUsbSetTimeOut(usbHandle, 0, 5000), 0);
    EXPECT_EQ(sim->KestUsbGetPldStatus(usbHandle, nullptr), 0);
    EXPECT_EQ(sim->LastError(), "Null pointer argument");
}

}  // namespace
}  // namespace kest::test
