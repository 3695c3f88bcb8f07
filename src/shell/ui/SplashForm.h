#pragma once
// The splash window (borderless, centred, one 320 x 240 picture) and the version window
// (caption "バージョン情報": the product picture with "Version " and the project's version at its
// upper right, "OK").
#include <QDialog>
#include <QPixmap>
#include <QWidget>

namespace rd {

// The product picture, drawn rather than shipped.
QPixmap ProductPicture(const QSize& size = QSize(320, 240));
// The program's icon (resources), also used for the tray.
QIcon ProgramIcon();

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget* parent = nullptr);
    // Shows the window centred and paints it at once.
    void ShowNow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
};

} // namespace rd
