/*
 * Builds the CSV export dialog and turns an Offer into a Choice. Run applies the offer to the
 * radios, checks the initial content and UTF-8, and lets ContentChanged propose a file path before
 * exec. After acceptance it reads the checked radios and the trimmed path back. Switching the
 * content radio renames the proposed file but keeps the folder the field currently shows. The OK
 * button is enabled only while the path is not blank.
 */
#include "circular/ui/CsvExportForm.h"

#include "util/ui/WindowOps.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace rd {

namespace {

// Radios with the same parent widget are auto-exclusive in Qt, so the content radios (in one group
// box) and the encoding radios (in another) form two separate choices.
QRadioButton* NamedRadio(QWidget* parent, QLayout* layout, const char* name, const QString& text)
{
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(QString::fromLatin1(name));
    layout->addWidget(radio);
    return radio;
}

} // namespace

TCsvExportForm::TCsvExportForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CsvExportForm"));
    setWindowTitle(QStringLiteral("CSVに出力"));
    auto* layout = new QVBoxLayout(this);

    auto* content = new QGroupBox(QStringLiteral("出力する内容"), this);
    auto* contentLayout = new QVBoxLayout(content);
    RecipientsRadio =
        NamedRadio(content, contentLayout, "RecipientsRadio", QStringLiteral("選択した回覧板の回覧者 (1行に1人)"));
    SelectedRadio = NamedRadio(content, contentLayout, "SelectedRadio", QStringLiteral("選択した回覧板 (1行に1件)"));
    // The caption starts empty; Run sets it from the offer and hides the radio when the offer
    // gives no caption.
    AllRadio = NamedRadio(content, contentLayout, "AllRadio", QString());
    layout->addWidget(content);

    auto* encoding = new QGroupBox(QStringLiteral("文字コード"), this);
    auto* encodingLayout = new QHBoxLayout(encoding);
    Utf8Radio = NamedRadio(encoding, encodingLayout, "Utf8Radio", QStringLiteral("UTF-8 (BOM付き)"));
    ShiftJisRadio = NamedRadio(encoding, encodingLayout, "ShiftJisRadio", QStringLiteral("Shift-JIS"));
    encodingLayout->addStretch(1);
    layout->addWidget(encoding);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("保存先："), this));
    FileEdit = new QLineEdit(this);
    FileEdit->setObjectName(QStringLiteral("FileEdit"));
    FileEdit->setMinimumWidth(360);
    fileRow->addWidget(FileEdit, 1);
    BrowseBtn = new QPushButton(QStringLiteral("参照..."), this);
    BrowseBtn->setObjectName(QStringLiteral("BrowseBtn"));
    // Without this, Enter typed in the path field could press Browse instead of the dialog's
    // default OK button.
    BrowseBtn->setAutoDefault(false);
    fileRow->addWidget(BrowseBtn);
    layout->addLayout(fileRow);

    layout->addLayout(NewOkCancelRow(this, OkBtn, CancelBtn));
    OkBtn->setText(QStringLiteral("出力"));

    connect(BrowseBtn, &QPushButton::clicked, this, [this] { Browse(); });
    // toggled fires for the radio turned off as well as the one turned on, so only the one turned
    // on recomputes the name; otherwise it would run twice per switch.
    for (QRadioButton* r : {RecipientsRadio, SelectedRadio, AllRadio})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                ContentChanged();
        });
    connect(FileEdit, &QLineEdit::textChanged, this,
            [this] { OkBtn->setEnabled(!FileEdit->text().trimmed().isEmpty()); });
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<TCsvExportForm::Choice> TCsvExportForm::Run(const Offer& offer)
{
    offer_ = offer;
    RecipientsRadio->setEnabled(offer.recipients);
    SelectedRadio->setEnabled(offer.selected);
    AllRadio->setText(offer.allText);
    AllRadio->setVisible(!offer.allText.isEmpty());
    // Any initial value other than Recipients or Selected checks AllRadio.
    QRadioButton* initial = offer.initial == Content::Recipients ? RecipientsRadio
                            : offer.initial == Content::Selected ? SelectedRadio
                                                                 : AllRadio;
    // If the initial radio is already checked, no toggled signal fires, which is why
    // ContentChanged is also called explicitly below.
    initial->setChecked(true);
    // The encoding is not remembered between runs: every run starts from UTF-8 with a byte order
    // mark.
    Utf8Radio->setChecked(true);
    ContentChanged();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    Choice c;
    // When neither of the first two radios is checked, the result is All.
    c.content = RecipientsRadio->isChecked() ? Content::Recipients
                : SelectedRadio->isChecked() ? Content::Selected
                                             : Content::All;
    c.encoding = ShiftJisRadio->isChecked() ? CsvEncoding::ShiftJis : CsvEncoding::Utf8Bom;
    c.path = FileEdit->text().trimmed();
    if (c.path.isEmpty())
        return std::nullopt;
    return c;
}

void TCsvExportForm::ContentChanged()
{
    // The offered name follows the kind of file, in the folder the field names now.
    const QString name = RecipientsRadio->isChecked() ? offer_.recipientsName : offer_.listName;
    const QString current = FileEdit->text().trimmed();
    // Example: a field holding "C:/out/old.csv" with recipientsName "r.csv" becomes
    // "C:/out/r.csv"; an empty field uses offer_.folder instead.
    const QString folder = current.isEmpty() ? offer_.folder : QFileInfo(current).absolutePath();
    FileEdit->setText(QDir(folder).filePath(name));
}

void TCsvExportForm::Browse()
{
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("CSVに出力"), FileEdit->text(),
                                                        QStringLiteral("CSVファイル (*.csv)"));
    // A cancelled save dialog returns an empty string, and the field keeps its text.
    if (!chosen.isEmpty())
        FileEdit->setText(chosen);
}

} // namespace rd
