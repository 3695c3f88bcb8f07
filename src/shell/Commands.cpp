/*
 * Maps each main-window command to whether a user kind sees it and to its menu text. Visibility
 * depends only on the three UserKind flags. Directory settings need adsFlg. The org-chart and
 * Administrator-password commands need the built-in Administrator without adsFlg. Password change
 * is for other users without adsFlg. Board and common settings and their backups need admin
 * rights. The default case makes every command not named here visible.
 */
#include "shell/Commands.h"

namespace rd {

bool CommandVisible(MainCommand command, const UserKind& user)
{
    switch (command) {
    case MainCommand::DirectorySettings:
        return user.adsFlg;
    case MainCommand::OrgChart:
    case MainCommand::AdministratorPassword:
    case MainCommand::BackupOrgChart:
    case MainCommand::RestoreOrgChart:
        // Both conditions are required, so a built-in Administrator whose users come from the
        // directory source does not see these commands.
        return user.isAdministrator && !user.adsFlg;
    case MainCommand::ChangePassword:
        // With adsFlg off, this is the complement of the rule above, so each such user sees either
        // the org-chart commands or the password change, never both; with adsFlg on, neither
        // appears.
        return !user.adsFlg && !user.isAdministrator;
    case MainCommand::BoardSettings:
    case MainCommand::CommonSettings:
    case MainCommand::BackupBoard:
    case MainCommand::RestoreBoard:
        // Decided by hasAdminRights alone, whatever adsFlg and isAdministrator say.
        return user.hasAdminRights;
    default:
        return true;
    }
}

std::string CommandMenuText(MainCommand command)
{
    switch (command) {
    case MainCommand::ShowCircular:
        return "回覧板表示";
    case MainCommand::ShowBoard:
        return "掲示板表示";
    // Backup and restore items share the texts "Relaydesk", "掲示板" and "組織図", so the text alone
    // does not tell which submenu an item belongs to.
    case MainCommand::BackupRelaydesk:
        return "Relaydesk";
    case MainCommand::BackupBoard:
        return "掲示板";
    case MainCommand::BackupOrgChart:
        return "組織図";
    case MainCommand::RestoreRelaydesk:
        return "Relaydesk";
    case MainCommand::RestoreBoard:
        return "掲示板";
    case MainCommand::RestoreOrgChart:
        return "組織図";
    case MainCommand::Exit:
        return "終了";
    case MainCommand::SendReceive:
        return "送受信";
    case MainCommand::SendOutbox:
        return "送信箱から送信";
    case MainCommand::Receive:
        return "受信";
    case MainCommand::NewBroadcast:
        return "一斉回覧板作成";
    case MainCommand::NewSequential:
        return "順次回覧板作成";
    case MainCommand::ReEdit:
        return "再編集";
    case MainCommand::Confirm:
        return "回覧板確認";
    case MainCommand::ConfirmClear:
        return "回覧板確認クリア";
    case MainCommand::Delete:
        return "回覧板を削除";
    case MainCommand::Print:
        return "回覧板印刷";
    case MainCommand::ChangeRoute:
        // The empty text marks the one command with no menu item.
        return "";
    case MainCommand::ChangeAttachmentPaths:
        return "添付ファイルパス変更";
    case MainCommand::InsertDate:
        return "日付挿入";
    case MainCommand::SaveCurrentBoard:
        return "選択掲示板を保存";
    case MainCommand::SaveAllBoards:
        return "全ての掲示板を保存";
    case MainCommand::UpdateCurrentBoard:
        return "選択掲示板の最新情報を表示";
    case MainCommand::UpdateAllBoards:
        return "全ての掲示板の最新情報を表示";
    case MainCommand::BoardSettings:
        return "掲示板設定";
    case MainCommand::UserSettings:
        return "ユーザー設定";
    case MainCommand::SystemSettings:
        return "システム設定";
    case MainCommand::DirectorySettings:
        return "ActiveDerectory設定";
    case MainCommand::CommonSettings:
        return "共通設定";
    case MainCommand::OrgChart:
        return "組織図作成";
    case MainCommand::ChangePassword:
        return "パスワードの変更";
    case MainCommand::AdministratorPassword:
        return "Administratorのパスワード設定";
    case MainCommand::QuickGuide:
        return "クイック操作ガイド";
    case MainCommand::HomePage:
        return "製品ホームページ";
    case MainCommand::About:
        return "バージョン情報";
    }
    // Reached for a value that no case names; it gives the same empty text as ChangeRoute.
    return "";
}

} // namespace rd
