// Whatever is typed into a dialog field, through the window: Ok is offered only for a
// signed decimal that reads as 0 or more (and, for a dump, once a file is chosen),
// nothing reaches the driver while it is not, and an accepted text reaches the driver
// as the number it reads as.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DialogScripts.h"
#include "JournalMark.h"
#include "WindowFixture.h"
#include "base/Geometry.h"

namespace kest::test {
namespace {

using Lines = std::vector<std::string>;

struct TypedText {
    const char* text;                   // UTF-8
    std::optional<std::int32_t> value;  // the integer it reads as, if it reads as one
};

const TypedText kTexts[] = {
    {"", std::nullopt},
    {" ", std::nullopt},
    {" 5", std::nullopt},
    {"5 ", std::nullopt},
    {"+5", 5},
    {"-1", -1},
    {"0", 0},
    {"2147483647", 2147483647},
    {"2147483648", std::nullopt},
    {"-2147483648", INT32_MIN},
    {"1e3", std::nullopt},
    {"0x10", std::nullopt},
    {"$10", std::nullopt},
    {"５", std::nullopt},  // a full-width digit five
    {"é", std::nullopt},
    {"12a", std::nullopt},
    {"135168", 135168},  // one whole sector
};

constexpr std::uint64_t kSector = SectorSize;
constexpr std::uint64_t kChipSectors = 16;
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;
constexpr long long kUsb = 4097;
constexpr long long kFlash = 2;
// The dump a write restores holds this many sectors.
constexpr std::uint64_t kRestoreSectors = 2;

long long Ok(std::uint64_t sector)
{
    return sector < kChipSectors ? 1 : 0;
}

Lines TimeOutCalls(std::uint64_t rx, std::uint64_t tx)
{
    return {JournalLine("KestUsbSetTimeOut", {kUsb, static_cast<long long>(rx), static_cast<long long>(tx)}, 1)};
}

// An erase run over sectors [first, end): a range past the 32-bit address space is
// refused before anything reaches the driver; a sector past the chip cannot be checked
// (its check read fails), so with Skip Bad Blocks ticked it is left alone and the run goes on.
Lines EraseCalls(std::uint64_t first, std::uint64_t end)
{
    Lines lines;
    if (end * kSector > kAddressSpace)
        return lines;
    for (std::uint64_t sector = first; sector < end && sector < kChipSectors; ++sector)
        lines.push_back(JournalLine("KestFlashEraseSector", {kFlash, static_cast<long long>(sector * kSector)}, 1));
    return lines;
}

// A dump read over sectors [first, end) stops at the first sector the driver cannot read.
Lines ReadCalls(std::uint64_t first, std::uint64_t end)
{
    Lines lines;
    for (std::uint64_t sector = first; sector < end; ++sector) {
        lines.push_back(JournalLine("KestFlashRead", {kFlash, static_cast<long long>(sector * kSector),
                                                      static_cast<long long>(kSector)},
                                    Ok(sector)));
        if (Ok(sector) == 0)
            break;
    }
    return lines;
}

// A dump write over sectors [first, end) is refused when the dump does not hold them all.
Lines WriteCalls(std::uint64_t first, std::uint64_t end)
{
    Lines lines;
    if (end > kRestoreSectors)
        return lines;
    for (std::uint64_t sector = first; sector < end; ++sector)
        lines.push_back(JournalLine("KestFlashWrite", {kFlash, static_cast<long long>(sector * kSector),
                                                       static_cast<long long>(kSector)},
                                    1));
    return lines;
}

struct DialogField {
    const char* name;
    const char* command;
    const char* field;
    Fields others;           // good texts for the dialog's other field
    const char* chooseFile;  // the button that picks the dump, if the dialog has one
    const char* okButton;
    const char* watched;     // the entry point the accepted value reaches
    std::function<Lines(std::uint64_t value)> expectedCalls;
};

// Names the row in test output instead of dumping its bytes, which change between builds.
void PrintTo(const DialogField& field, std::ostream* out)
{
    *out << field.name;
}

const DialogField kFields[] = {
    {"TimeOutRx", "actKestruneSetTimeOut", "edtRx", {{"edtTx", "7"}}, nullptr, "Button1", "KestUsbSetTimeOut",
     [](std::uint64_t value) { return TimeOutCalls(value, 7); }},
    {"TimeOutTx", "actKestruneSetTimeOut", "edtTx", {{"edtRx", "7"}}, nullptr, "Button1", "KestUsbSetTimeOut",
     [](std::uint64_t value) { return TimeOutCalls(7, value); }},
    {"EraseAddress", "actFlashEraseSector", "edtAddress", {{"edtNrSectors", "1"}}, nullptr, "btnOk",
     "KestFlashEraseSector", [](std::uint64_t value) { return EraseCalls(value / kSector, value / kSector + 1); }},
    {"EraseSectorCount", "actFlashEraseSector", "edtNrSectors", {{"edtAddress", "0"}}, nullptr, "btnOk",
     "KestFlashEraseSector", [](std::uint64_t value) { return EraseCalls(0, value); }},
    {"ReadAddress", "actFlashRead", "edtAddress", {{"edtSize", "135168"}}, "btnSelectFile", "btnOk", "KestFlashRead",
     [](std::uint64_t value) { return ReadCalls(value / kSector, (value + kSector) / kSector); }},
    {"ReadSize", "actFlashRead", "edtSize", {{"edtAddress", "0"}}, "btnSelectFile", "btnOk", "KestFlashRead",
     [](std::uint64_t value) { return ReadCalls(0, value / kSector); }},
    {"WriteAddress", "actFlashProgram", "edtAddress", {{"edtSize", "135168"}}, "Button1", "Button2",
     "KestFlashWrite", [](std::uint64_t value) { return WriteCalls(value / kSector, (value + kSector) / kSector); }},
    {"WriteSize", "actFlashProgram", "edtSize", {{"edtAddress", "0"}}, "Button1", "Button2", "KestFlashWrite",
     [](std::uint64_t value) { return WriteCalls(0, value / kSector); }},
};

class TypedIntoDialog : public WindowFixture, public testing::WithParamInterface<DialogField> {
protected:
    void SetUp() override
    {
        Start("chip0.sectors = 16\nchip0.bad_blocks =");
        WriteFile(folder->Path() / "restore.bin", std::string(kRestoreSectors * kSector, '\xFF'));
        LoadConnectSelect(0);
    }

    // Plays one attempt: the other fields good, the text typed, the dump chosen when
    // asked for; Ok pressed if it is offered. Answers whether it was.
    bool Attempt(const QString& text, bool chooseFile = true)
    {
        const DialogField& field = GetParam();
        dialogs.saveNames = {QString::fromStdString((folder->Path() / "dump.bin").string())};
        dialogs.openNames = {QString::fromStdString((folder->Path() / "restore.bin").string())};
        // A read past the chip's end leaves its sectors in dump.bin.part; the next starts over.
        dialogs.questionAnswers = {QStringLiteral("Start Over")};
        bool offered = false;
        dialogs.dialogScripts = {[&field, &text, chooseFile, &offered](QDialog& dialog) {
            Fill(dialog, field.others);
            Fill(dialog, {{field.field, text}});
            if (field.chooseFile != nullptr && chooseFile)
                Press(dialog, field.chooseFile);
            RunIdlePass(dialog);
            offered = dialog.findChild<QAbstractButton*>(field.okButton)->isEnabled();
            return Press(dialog, field.okButton) ? dialog.result() : int(QDialog::Rejected);
        }};
        mark_.Set(*folder);
        Invoke(field.command);
        return offered;
    }

    // Driver calls of the attempt, without the product queries of the enabling rules.
    Lines CallsToTheDriver() const
    {
        Lines calls;
        for (const std::string& line : mark_.Calls(*folder))
            if (line.rfind("KestDevIsProdSupported(", 0) != 0)
                calls.push_back(line);
        return calls;
    }

    Lines CallsOf(const std::string& name) const
    {
        Lines calls;
        for (const std::string& line : CallsToTheDriver())
            if (line.rfind(name + "(", 0) == 0)
                calls.push_back(line);
        return calls;
    }

private:
    JournalMark mark_;
};

TEST_P(TypedIntoDialog, OkFollowsTheRuleAndOnlyAcceptedNumbersReachTheDriver)
{
    const DialogField& field = GetParam();
    for (const TypedText& typed : kTexts) {
        SCOPED_TRACE(std::string("typed \"") + typed.text + "\"");
        const bool accepted = typed.value.has_value() && *typed.value >= 0;
        EXPECT_EQ(Attempt(QString::fromUtf8(typed.text)), accepted);
        if (accepted)
            EXPECT_EQ(CallsOf(field.watched), field.expectedCalls(static_cast<std::uint64_t>(*typed.value)));
        else
            EXPECT_EQ(CallsToTheDriver(), Lines{});
    }
    if (field.chooseFile != nullptr) {
        SCOPED_TRACE("good numbers, no file chosen");
        EXPECT_FALSE(Attempt("0", false));
        EXPECT_EQ(CallsToTheDriver(), Lines{});
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, TypedIntoDialog, testing::ValuesIn(kFields),
                         [](const testing::TestParamInfo<DialogField>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kest::test
