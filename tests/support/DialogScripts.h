// Plays the user in the flash operation dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QString>

#include <utility>
#include <vector>

#include "FakeDialogs.h"

namespace kest::test {

using Fields = std::vector<std::pair<QString, QString>>;

inline void Fill(QDialog& dialog, const Fields& fields)
{
    for (const auto& [name, text] : fields) {
        auto* field = dialog.findChild<QLineEdit*>(name);
        if (field == nullptr)
            ADD_FAILURE() << "no field " << name.toStdString();
        else
            field->setText(text);
    }
}

// Fills the fields, presses the buttons named in order (e.g. "Select File"), lets the
// dialog's rules run and presses the Ok button; a disabled Ok leaves it with Cancel.
inline FakeDialogs::DialogScript Answer(Fields fields, std::vector<QString> pressFirst, QString okButton)
{
    return [fields = std::move(fields), pressFirst = std::move(pressFirst), okButton](QDialog& dialog) {
        Fill(dialog, fields);
        for (const QString& button : pressFirst)
            Press(dialog, button);
        RunIdlePass(dialog);
        if (!Press(dialog, okButton))
            return int(QDialog::Rejected);
        return dialog.result();
    };
}

inline FakeDialogs::DialogScript EraseAnswer(const QString& address, const QString& sectors)
{
    return Answer({{"edtAddress", address}, {"edtNrSectors", sectors}}, {}, "btnOk");
}

inline FakeDialogs::DialogScript ReadAnswer(const QString& address, const QString& size)
{
    return Answer({{"edtAddress", address}, {"edtSize", size}}, {"btnSelectFile"}, "btnOk");
}

// boxes: the dialog's check boxes to tick first, such as "cbxSkipBlankSectors".
inline FakeDialogs::DialogScript WriteAnswer(const QString& address, const QString& size,
                                             std::vector<QString> boxes = {})
{
    boxes.push_back("Button1");
    return Answer({{"edtAddress", address}, {"edtSize", size}}, std::move(boxes), "Button2");
}

inline FakeDialogs::DialogScript VerifyAnswer(const QString& address, const QString& size, bool startsAtFirst = false)
{
    auto fill = Answer({{"edtAddress", address}, {"edtSize", size}}, {"btnSelectFile"}, "btnOk");
    return [fill, startsAtFirst](QDialog& dialog) {
        if (startsAtFirst)
            Press(dialog, "cbxFileStartsAtFirstSector");
        return fill(dialog);
    };
}

}  // namespace kest::test
