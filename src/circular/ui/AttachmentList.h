#pragma once
// The attachment list operations shared by the composer, the circular board's detail view and
// attachment saving: each item shows a file's caption and icon and carries its path.
#include <QIcon>
#include <QPoint>
#include <QString>

#include <string>

class QListWidget;
class QListWidgetItem;
class QMenu;

namespace rd {

class Interaction;

// Removes every item with its payload.
void ClearFileItems(QListWidget* view);
// Adds an item with the caption, the path as its payload and the desktop's icon of the file.
QListWidgetItem* AddFileItem(QListWidget* view, const QString& caption, const std::string& path);
// The desktop's icon of the file or folder at the path (reached through its local mount).
QIcon GetFileIcon(const std::string& path);
// Removes the selected item; false when none is selected.
bool DeleteFileItem(QListWidget* view);
// Opens the selected item's file or folder with its program; path + "は存在しません。" when it
// is gone.
void OpenFileItem(QListWidget* view, Interaction& face);
std::string GetFileItemPath(const QListWidgetItem* item);
// Right button only: selects the item under the point and opens the view's popup menu there.
void PopupItemMenu(QListWidget* view, QMenu* menu, Qt::MouseButton button, const QPoint& viewportPos);

} // namespace rd
