/*
 * Keeps attachment items in a QListWidget. Each item carries its stored path both in Qt::UserRole
 * and as its tooltip, and shows an icon from QFileIconProvider. Opening and deleting act only on
 * the first selected item. Icons and opening go through AccessPath, while the item keeps the
 * untranslated path.
 */
#include "circular/ui/AttachmentList.h"

#include "circular/Attachments.h"
#include "util/Interaction.h"
#include "util/NetPaths.h"
#include "util/Paths.h"
#include "util/ui/QtText.h"
#include "util/ui/WindowOps.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>

namespace rd {

namespace {
constexpr int kPathRole = Qt::UserRole;
} // namespace

void ClearFileItems(QListWidget* view)
{
    view->clear();
}

QIcon GetFileIcon(const std::string& path)
{
    // A single provider is created on first use and shared by every later call.
    static QFileIconProvider provider;
    QFileInfo info(Q(AccessPath(path)));
    if (info.exists())
        return provider.icon(info);
    // For a path that does not exist, the folder icon is chosen only when there is no suffix and
    // the path ends in '/'. For example, "//srv/docs/" gets a folder icon and "//srv/a.pdf" gets a
    // file icon.
    return provider.icon(info.suffix().isEmpty() && path.ends_with('/') ? QAbstractFileIconProvider::Folder
                                                                        : QAbstractFileIconProvider::File);
}

QListWidgetItem* AddFileItem(QListWidget* view, const QString& caption, const std::string& path)
{
    auto* item = new QListWidgetItem(GetFileIcon(path), caption, view);
    item->setData(kPathRole, Q(path));
    item->setToolTip(Q(path));
    return item;
}

std::string GetFileItemPath(const QListWidgetItem* item)
{
    return item ? S(item->data(kPathRole).toString()) : std::string();
}

bool DeleteFileItem(QListWidget* view)
{
    QList<QListWidgetItem*> selected = view->selectedItems();
    if (selected.isEmpty())
        return false;
    // Deleting the item also removes it from the list widget. Any further selected items stay.
    delete selected.front();
    view->viewport()->update();
    return true;
}

void OpenFileItem(QListWidget* view, Interaction& face)
{
    QList<QListWidgetItem*> selected = view->selectedItems();
    if (selected.isEmpty())
        return;
    const std::string path = GetFileItemPath(selected.front());
    const std::string local = AccessPath(path);
    // Existence is checked on the local access path, but the message names the stored path.
    if (FileExists(local) || FolderExists(local))
        ShellOpen(local, true, face);
    else
        face.Info(attachtext::MissingAttachment(path, attachtext::NotFound(path)));
}

void PopupItemMenu(QListWidget* view, QMenu* menu, Qt::MouseButton button, const QPoint& viewportPos)
{
    if (button != Qt::RightButton)
        return;
    QListWidgetItem* item = view->itemAt(viewportPos);
    if (!item)
        return;
    // The item is made current and selected before the menu opens, so the menu's actions apply to
    // the item under the pointer.
    view->setCurrentItem(item);
    item->setSelected(true);
    if (menu)
        menu->popup(view->viewport()->mapToGlobal(viewportPos));
}

} // namespace rd
