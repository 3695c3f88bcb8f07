#pragma once
// "CSVに出力": what to write (one circular's recipients, the selected circulars or all that the
// list shows), the encoding (UTF-8 with a byte order mark, or Shift-JIS) and the file.
#include "circular/CsvExport.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace rd {

class TCsvExportForm : public QDialog {
    Q_OBJECT
public:
    enum class Content { Recipients, Selected, All };
    struct Choice {
        Content content = Content::Recipients;
        CsvEncoding encoding = CsvEncoding::Utf8Bom;
        QString path;
    };
    struct Offer {
        bool recipients = true; // exactly one circular is chosen
        bool selected = true;   // circulars are selected
        QString allText;        // the caption of "all": the folder's or the search results'
        Content initial = Content::Recipients;
        QString folder;                   // where the file is offered
        QString recipientsName, listName; // the file names offered for either kind
    };

    explicit TCsvExportForm(QWidget* parent = nullptr);
    // Shows the dialog; the choice when the person pressed "出力" with a file name.
    std::optional<Choice> Run(const Offer& offer);

private:
    void Browse();
    void ContentChanged();

    QRadioButton* RecipientsRadio = nullptr;
    QRadioButton* SelectedRadio = nullptr;
    QRadioButton* AllRadio = nullptr;
    QRadioButton* Utf8Radio = nullptr;
    QRadioButton* ShiftJisRadio = nullptr;
    QLineEdit* FileEdit = nullptr;
    QPushButton* BrowseBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    Offer offer_;
};

} // namespace rd
