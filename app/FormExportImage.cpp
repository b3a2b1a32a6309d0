#include "app/FormExportImage.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "app/Text.h"
#include "app/UserDialogs.h"

namespace {

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect place)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* MakeFileField(QWidget* parent, const char* name, const QString& caption, int top)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
    label->setGeometry(16, top, 300, 18);
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(16, top + 20, 330, 24);
    label->setBuddy(field);
    return field;
}

struct Choice {
    const char* name;
    const char* caption;
};

QButtonGroup* MakeChoices(QWidget* parent, const char* name, const QString& caption, QRect place,
                          std::initializer_list<Choice> choices)
{
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(place);
    auto* group = new QButtonGroup(box);
    int id = 0;
    for (const Choice& choice : choices) {
        auto* button = new QRadioButton(QString::fromUtf8(choice.caption), box);
        button->setObjectName(QString::fromLatin1(choice.name));
        button->setGeometry(12, 24 + 24 * id, place.width() - 20, 22);
        group->addButton(button, id++);
    }
    group->button(0)->setChecked(true);
    return group;
}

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
    setFixedSize(470, 380);
    BuildControls();
    connect(&job_, &BackgroundJob::Advanced, this, [this](int step) { BackgroundJob::ShowOn(*progress_, step); });
    connect(&job_, &BackgroundJob::Finished, this, &TfrmExportImage::EndExport);
    UpdateButtons();
}

void TfrmExportImage::BuildControls()
{
    edtInput_ = MakeFileField(this, "edtInput", QStringLiteral("Dump (raw, spare bytes included)"), 12);
    connect(MakeButton(this, "btnSelectInput", QStringLiteral("Select Dump"), {356, 31, 100, 28}),
            &QPushButton::clicked, this, &TfrmExportImage::ChooseInput);
    // The image kinds' captions are the longer ones: their box takes the wider share.
    kind_ = MakeChoices(this, "rgrpImageKind", QStringLiteral("Image"), {16, 70, 250, 80},
                        {{"rbDataOnly", "Data only (2048 bytes a page)"},
                         {"rbSpareOnly", "Spare only (64 bytes a page)"}});
    badBlocks_ = MakeChoices(this, "rgrpBadBlocks", QStringLiteral("Bad blocks"), {276, 70, 180, 104},
                             {{"rbKeep", "Keep as they are"},
                              {"rbPad", "Pad with 0xFF"},
                              {"rbSkip", "Skip (leave out)"}});
    edtOutput_ = MakeFileField(this, "edtOutput", QStringLiteral("Image file"), 184);
    connect(MakeButton(this, "btnSelectOutput", QStringLiteral("Select Image"), {356, 203, 100, 28}),
            &QPushButton::clicked, this, &TfrmExportImage::ChooseOutput);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("pbExport"));
    progress_->setGeometry(16, 250, 440, 21);
    BackgroundJob::ShowOn(*progress_, 0);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblExportStatus"));
    status_->setGeometry(16, 278, 440, 48);
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);

    export_ = MakeButton(this, "btnExport", QStringLiteral("Export"), {16, 338, 100, 28});
    close_ = MakeButton(this, "btnClose", QStringLiteral("Close"), {356, 338, 100, 28});
    connect(export_, &QPushButton::clicked, this, &TfrmExportImage::StartExport);
    connect(close_, &QPushButton::clicked, this, &TfrmExportImage::reject);
    connect(edtInput_, &QLineEdit::textChanged, this, &TfrmExportImage::UpdateButtons);
    connect(edtOutput_, &QLineEdit::textChanged, this, &TfrmExportImage::UpdateButtons);
}

kest::ConvertRequest TfrmExportImage::Request() const
{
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
    export_->setEnabled(!running && !edtInput_->text().isEmpty() && !edtOutput_->text().isEmpty());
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
    const kest::ConvertRequest request = Request();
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
