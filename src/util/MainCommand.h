#pragma once
// The commands of the main window, named here so that the windows offering them need not know
// the main window.

namespace rd {

enum class MainCommand {
    ShowCircular,          // "回覧板表示" / "回覧板を表示"
    ShowBoard,             // "掲示板表示" / "掲示板を表示"
    BackupRelaydesk,       // "バックアップ" ▸ "Relaydesk"
    BackupBoard,           // "バックアップ" ▸ "掲示板"
    BackupOrgChart,        // "バックアップ" ▸ "組織図"
    RestoreRelaydesk,      // "復元" ▸ "Relaydesk"
    RestoreBoard,          // "復元" ▸ "掲示板"
    RestoreOrgChart,       // "復元" ▸ "組織図"
    Exit,                  // "終了"
    SendReceive,           // "送受信"
    SendOutbox,            // "送信箱から送信"
    Receive,               // "受信"
    NewBroadcast,          // "一斉回覧板作成"
    NewSequential,         // "順次回覧板作成"
    ReEdit,                // "再編集" / "回覧板再編集"
    Confirm,               // "回覧板確認"
    ConfirmClear,          // "回覧板確認クリア"
    Delete,                // "回覧板を削除"
    Print,                 // "回覧板印刷" / "回覧板を印刷"
    ChangeRoute,           // "ルート変更" (toolbar only)
    ChangeAttachmentPaths, // "添付ファイルパス変更"
    InsertDate,            // "日付挿入"
    SaveCurrentBoard,      // "選択掲示板を保存"
    SaveAllBoards,         // "全ての掲示板を保存"
    UpdateCurrentBoard,    // "選択掲示板の最新情報を表示"
    UpdateAllBoards,       // "全ての掲示板の最新情報を表示"
    BoardSettings,         // "掲示板設定"
    UserSettings,          // "ユーザー設定"
    SystemSettings,        // "システム設定"
    DirectorySettings,     // "ActiveDerectory設定"
    CommonSettings,        // "共通設定"
    OrgChart,              // "組織図作成"
    ChangePassword,        // "パスワードの変更"
    AdministratorPassword, // "Administratorのパスワード設定"
    QuickGuide,            // "クイック操作ガイド"
    HomePage,              // "製品ホームページ"
    About,                 // "バージョン情報"
};

} // namespace rd
