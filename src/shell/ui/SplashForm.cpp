/*
 * Draws the product picture in code (a vertical blue gradient, the program icon, a bold title, a
 * subtitle and a faint rule near the bottom) and shows it in two windows. The splash widget draws
 * the picture once, takes its size, and paints only that cached pixmap. ShowNow centres it and
 * paints it before returning. The about dialog draws a fresh picture into a label, lays a version
 * label over its upper right corner, and adds an OK button.
 */
#include "shell/ui/SplashForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace rd {

QIcon ProgramIcon()
{
    // The resource icon comes first; the theme icon is used only when the resource is missing, and
    // the result can still be null, which ProductPicture checks.
    QIcon icon(QStringLiteral(":/icons/relaydesk.png"));
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("relaydesk"));
    return icon;
}

QPixmap ProductPicture(const QSize& size)
{
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(0x2b, 0x5f, 0xa8));
    g.setColorAt(1, QColor(0x12, 0x2f, 0x5c));
    p.fillRect(pm.rect(), g);

    const QPixmap icon = ProgramIcon().pixmap(64, 64);
    if (!icon.isNull())
        p.drawPixmap(24, size.height() / 2 - 64, icon);

    QFont title = QApplication::font();
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    // The text column runs from x 100 to 10 px short of the right edge, so it is 210 px wide at
    // the default width of 320.
    p.drawText(QRect(100, size.height() / 2 - 70, size.width() - 110, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Relaydesk"));
    QFont sub = QApplication::font();
    sub.setPixelSize(15);
    p.setFont(sub);
    p.setPen(QColor(0xdd, 0xe6, 0xf5));
    p.drawText(QRect(100, size.height() / 2 - 20, size.width() - 110, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("回覧板・掲示板"));
    p.setPen(QColor(255, 255, 255, 60));
    p.drawLine(24, size.height() - 40, size.width() - 24, size.height() - 40);
    return pm;
}

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), picture_(ProductPicture())
{
    setWindowTitle(QStringLiteral("Relaydesk"));
    // The window is exactly the pixmap's size, so paintEvent covers every pixel without drawing a
    // background.
    setFixedSize(picture_.size());
}

void TSplashForm::ShowNow()
{
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    // repaint draws at once, and processEvents lets the window system show the window before
    // control returns to the caller.
    repaint();
    QCoreApplication::processEvents();
}

void TSplashForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("バージョン情報"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* picture = new QLabel(this);
    picture->setPixmap(ProductPicture());
    auto* version = new QLabel(QStringLiteral("Version " RELAYDESK_VERSION), picture);
    version->setObjectName(QStringLiteral("VersionLabel"));
    version->setStyleSheet(QStringLiteral("color: white;"));
    version->adjustSize();
    // adjustSize must come first so the width is known: the label ends 10 px from the picture's
    // right edge, at x = 310 - width for a 320 px picture.
    version->move(picture->pixmap().width() - version->width() - 10, 8);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace rd
