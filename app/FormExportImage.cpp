/*
 * Asks for a dump, an image kind, a bad-block policy and an output file, then converts the dump on
 * a background job. `Request` reads the form into a `ConvertRequest`. `StartExport` hands a copy
 * of it to the job, which stores its result in `result_`. When the job finishes, `EndExport` shows
 * a summary or the error and keeps both for `LastResult`/`LastError`. During the run,
 * `UpdateButtons` disables the form and turns Close into Stop.
 */
#include "app/FormExportImage.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/Text.h"
#include "app/UserDialogs.h"

namespace {

constexpr int kFieldChars = 40;  // a file field's least width, in average characters
constexpr int kStatusLines = 3;  // the status shows a result of up to this many lines

// Auto-default is off so pressing Enter in a field does not trigger whichever button last had
// focus.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// A file field with its caption above it and its "Select" button beside it.
QLineEdit* AddFileField(QWidget* parent, QVBoxLayout* rows, const char* name, const QString& caption,
                        QPushButton* select)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    // Room for a path of some length, in the font's own measure.
    field->setMinimumWidth(field->fontMetrics().averageCharWidth() * kFieldChars);
    label->setBuddy(field);
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(select);
    rows->addWidget(label);
    rows->addLayout(row);
    return field;
}

struct Choice {
    const char* name;
    const char* caption;
};

// Each radio button gets an id equal to its position, starting at 0, and the first is checked.
// `Request` maps these ids back to enum values, so the order of choices passed in must match it.
QButtonGroup* AddChoices(QWidget* parent, QHBoxLayout* row, const char* name, const QString& caption,
                         std::initializer_list<Choice> choices)
{
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    int id = 0;
    for (const Choice& choice : choices) {
        auto* button = new QRadioButton(QString::fromUtf8(choice.caption), box);
        button->setObjectName(QString::fromLatin1(choice.name));
        column->addWidget(button);
        group->addButton(button, id++);
    }
    column->addStretch();
    group->button(0)->setChecked(true);
    row->addWidget(box);
    return group;
}

// Builds the summary shown under the progress bar. For example, an unstopped run with 2 bad
// sectors shows the bytes and pages, then "2 bad block/s (…), found …", naming the policy used and
// where the bad blocks were found.
QString ResultText(const kest::ConvertRequest& request, const kest::ConvertResult& result)
{
    if (result.stopped)
        return QStringLiteral("Export stopped; no image has been made.");
    QString text = QStringLiteral("Image written: %1 bytes from %2 pages.")
                       .arg(result.bytesWritten)
                       .arg(result.pages);
    if (result.badSectors.empty())
        return text + QStringLiteral("\nNo bad block.");
    return text + QStringLiteral("\n%1 bad block/s (%2), found %3.")
                      .arg(result.badSectors.size())
                      .arg(QString::fromLatin1(kest::BadBlockPolicyName(request.badBlocks)))
                      .arg(result.source == kest::BadBlockSource::Manifest ? QStringLiteral("in the dump's manifest")
                                                                          : QStringLiteral("by their bad-block byte"));
}

}  // namespace

TfrmExportImage::TfrmExportImage(UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("frmExportImage"));
    setWindowTitle(QStringLiteral("Export Image"));
    BuildControls();
    connect(&job_, &BackgroundJob::Advanced, this, [this](int step) { BackgroundJob::ShowOn(*progress_, step); });
    connect(&job_, &BackgroundJob::Finished, this, &TfrmExportImage::EndExport);
    // Export starts disabled, as both file names are still empty.
    UpdateButtons();
}

// Laid out from the controls' own sizes, so that no caption is cut whatever the font;
// the dialog keeps the size its contents ask for.
void TfrmExportImage::BuildControls()
{
    auto* rows = new QVBoxLayout(this);
    // A fixed size constraint keeps the dialog at its layout's size hint, so the user cannot
    // resize it.
    rows->setSizeConstraint(QLayout::SetFixedSize);
    auto* selectInput = MakeButton(this, "btnSelectInput", QStringLiteral("Select Dump"));
    edtInput_ = AddFileField(this, rows, "edtInput", QStringLiteral("Dump (raw, spare bytes included)"), selectInput);
    connect(selectInput, &QPushButton::clicked, this, &TfrmExportImage::ChooseInput);

    auto* choices = new QHBoxLayout;
    kind_ = AddChoices(this, choices, "rgrpImageKind", QStringLiteral("Image"),
                       {{"rbDataOnly", "Data only (2048 bytes a page)"},
                        {"rbSpareOnly", "Spare only (64 bytes a page)"}});
    badBlocks_ = AddChoices(this, choices, "rgrpBadBlocks", QStringLiteral("Bad blocks"),
                            {{"rbKeep", "Keep as they are"},
                             {"rbPad", "Pad with 0xFF"},
                             {"rbSkip", "Skip (leave out)"}});
    rows->addLayout(choices);

    auto* selectOutput = MakeButton(this, "btnSelectOutput", QStringLiteral("Select Image"));
    edtOutput_ = AddFileField(this, rows, "edtOutput", QStringLiteral("Image file"), selectOutput);
    connect(selectOutput, &QPushButton::clicked, this, &TfrmExportImage::ChooseOutput);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("pbExport"));
    BackgroundJob::ShowOn(*progress_, 0);
    rows->addWidget(progress_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblExportStatus"));
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for a result from the start: the dialog does not grow when one comes.
    status_->setMinimumHeight(status_->fontMetrics().lineSpacing() * kStatusLines);
    rows->addWidget(status_);

    export_ = MakeButton(this, "btnExport", QStringLiteral("Export"));
    close_ = MakeButton(this, "btnClose", QStringLiteral("Close"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(export_);
    buttons->addStretch();
    buttons->addWidget(close_);
    rows->addLayout(buttons);

    connect(export_, &QPushButton::clicked, this, &TfrmExportImage::StartExport);
    connect(close_, &QPushButton::clicked, this, &TfrmExportImage::reject);
    connect(edtInput_, &QLineEdit::textChanged, this, &TfrmExportImage::UpdateButtons);
    connect(edtOutput_, &QLineEdit::textChanged, this, &TfrmExportImage::UpdateButtons);
}

kest::ConvertRequest TfrmExportImage::Request() const
{
    // Ids match the order given in `BuildControls`: kind 1 is spare only; bad blocks 1 is pad, 2
    // is skip, and anything else is keep.
    const kest::ImageKind kind = kind_->checkedId() == 1 ? kest::ImageKind::SpareOnly : kest::ImageKind::DataOnly;
    const kest::BadBlockPolicy policy = badBlocks_->checkedId() == 1   ? kest::BadBlockPolicy::Pad
                                        : badBlocks_->checkedId() == 2 ? kest::BadBlockPolicy::Skip
                                                                       : kest::BadBlockPolicy::Keep;
    return {FromQt(edtInput_->text()), FromQt(edtOutput_->text()), kind, policy, libraryFile_};
}

void TfrmExportImage::ChooseInput()
{
    const QString name = dialogs_.OpenFileName(this);
    if (!name.isEmpty())
        edtInput_->setText(name);
}

void TfrmExportImage::ChooseOutput()
{
    const QString name = dialogs_.SaveFileName(this);
    if (!name.isEmpty())
        edtOutput_->setText(name);
}

void TfrmExportImage::UpdateButtons()
{
    const bool running = Running();
    // Export needs a non-empty input and output name and no run in progress.
    export_->setEnabled(!running && !edtInput_->text().isEmpty() && !edtOutput_->text().isEmpty());
    // While running, the Close button's caption becomes Stop, because `reject` stops the job
    // instead of closing.
    close_->setText(running ? QStringLiteral("Stop") : QStringLiteral("Close"));
    for (QWidget* field : {static_cast<QWidget*>(edtInput_), static_cast<QWidget*>(edtOutput_)})
        field->setEnabled(!running);
    for (QButtonGroup* group : {kind_, badBlocks_})
        for (QAbstractButton* button : group->buttons())
            button->setEnabled(!running);
}

void TfrmExportImage::StartExport()
{
    if (Running())
        return;
    // The request is read on the GUI thread and copied into the job, so the thread never reads the
    // widgets.
    const kest::ConvertRequest request = Request();
    // Cleared first, so an empty `result_` at the end means the job raised an error instead of
    // returning a result.
    result_.reset();
    BackgroundJob::ShowOn(*progress_, 0);
    status_->setText(QStringLiteral("Exporting…"));
    job_.Start([this, request](const BackgroundJob::Progress& progress) { result_ = kest::ConvertDump(request, progress); });
    UpdateButtons();
}

void TfrmExportImage::EndExport()
{
    lastResult_ = result_;
    lastError_ = job_.Error();
    if (result_) {
        // The radio buttons stayed disabled for the whole run, so `Request()` reads back the
        // policy that was used.
        status_->setText(ResultText(Request(), *result_));
        if (!result_->stopped)
            BackgroundJob::ShowOn(*progress_, BackgroundJob::kBarSteps);
    } else {
        status_->setText(QString());
        dialogs_.Error(this, lastError_);
    }
    UpdateButtons();
    emit Finished();
}

// Close (or Esc) stops a running export first; the dialog stays until it has ended.
void TfrmExportImage::reject()
{
    if (Running()) {
        job_.Stop();
        return;
    }
    QDialog::reject();
}
