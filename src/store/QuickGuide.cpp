/*
 * Holds the quick guide page as one static string and installs it into the server data folder.
 * QuickGuideHtml builds the page once, on its first call, and returns the same reference
 * afterwards. InstallQuickGuide stops at an existing page, makes the folder only when it is
 * missing, and writes the page through WriteFileAtomic.
 */
#include "store/QuickGuide.h"

#include "util/Error.h"
#include "util/Paths.h"

#include <sys/stat.h>

namespace rd {

const std::string& QuickGuideHtml()
{
    // A function-local static is built once, on first use, and its initialization is thread-safe;
    // the )html" delimiter lets the page hold quotes and parentheses unescaped, so the page text
    // must never contain that closing sequence itself.
    static const std::string html = R"html(<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="UTF-8">
<title>Relaydesk クイック操作ガイド</title>
<style>
body { font-family: sans-serif; line-height: 1.7; max-width: 46em; margin: 1.5em auto; padding: 0 1em; color: #222; }
h1 { font-size: 1.5em; border-bottom: 2px solid #4a7ab5; padding-bottom: .2em; }
h2 { font-size: 1.2em; margin-top: 1.8em; color: #2c5a92; }
kbd { border: 1px solid #aaa; border-radius: 3px; padding: 0 .3em; background: #f4f4f4; }
.menu { font-weight: bold; }
table { border-collapse: collapse; }
td, th { border: 1px solid #ccc; padding: .2em .6em; text-align: left; }
</style>
</head>
<body>
<h1>Relaydesk クイック操作ガイド</h1>
<p>Relaydesk は、社内で回覧板と掲示板を共有するためのプログラムです。
回覧板は、お知らせを宛先の人へ一斉に、または順番に回し、一人ひとりがコメントを付けて確認します。
掲示板は、全員で読み書きできる共有のメモです。</p>

<h2>1. ログイン</h2>
<ol>
<li>プログラムを起動すると「ログイン」画面が表示されます。</li>
<li>「ログインＩＤ：」と「パスワード：」を入力して「OK」を押します。ＩＤとパスワードは管理者にお問い合わせください。</li>
<li>次回から入力を省くには、メニューの<span class="menu">「設定」→「システム設定」</span>で
「以下のユーザーで常にログインを行う」を設定します。</li>
</ol>
<p>メイン画面を閉じてもプログラムは終了せず、通知領域（タスクトレイ）のアイコンに残ります。
アイコンをダブルクリックすると画面が戻ります。終了するときは、アイコンを右クリックして「終了」を選びます。</p>

<h2>2. 回覧板を作成して送る</h2>
<ol>
<li>ツールバーの「一斉回覧」（全員に同時に届けます）または「順次回覧」（順番に回します）を押します。
メニューの<span class="menu">「回覧板」→「一斉回覧板作成」</span>（<kbd>Ctrl</kbd>+<kbd>N</kbd>）、
<span class="menu">「順次回覧板作成」</span>（<kbd>Ctrl</kbd>+<kbd>J</kbd>）でも作成できます。</li>
<li>「宛先」ボタンを押し、組織図または回覧グループから宛先を選んで「&gt;」で右側へ追加します。
順次回覧では、右側の番号の順に回ります。「▲」「▼」で順番を変えられます。</li>
<li>件名と内容を入力します。ファイルを付けるときは「ファイルを添付」を押します。
回覧板にはファイルそのものではなく、共有フォルダ上の場所が記録されます。</li>
<li>「送信」を押すと、すぐに宛先へ届けられます。あとで送るときは「送信箱へ保存」を押します。
送信箱の回覧板は「送信箱から送信」で送ります。</li>
</ol>

<h2>3. 回覧板を受け取って確認する</h2>
<ol>
<li>届いた回覧板はフォルダ「未確認」に入ります。「受信」または「送受信」（<kbd>Ctrl</kbd>+<kbd>M</kbd>）で、すぐに受け取れます。
設定により、一定の間隔でも自動的に受信します。</li>
<li>一覧で回覧板を選ぶと、下に内容と添付ファイルが表示されます。「回覧者」のページでは、
誰がいつどんなコメントで確認したかが分かります。</li>
<li>内容を読んだら、回覧板をダブルクリックするか「回覧板確認」（<kbd>Ctrl</kbd>+<kbd>O</kbd>）を押し、
コメントを入力して「確認」を押します。回覧板は「確認済」へ移ります。</li>
<li>順次回覧では、確認のあとに次の人へ回すかどうかを尋ねられます。不在の人を飛ばすときは「ルート変更」を使います。</li>
</ol>
<table>
<tr><th>フォルダ</th><th>入っているもの</th></tr>
<tr><td>未確認</td><td>届いて、まだ確認していない回覧板</td></tr>
<tr><td>確認済</td><td>確認した回覧板</td></tr>
<tr><td>回覧中</td><td>自分が関わっていて、まだ全員が確認していない回覧板</td></tr>
<tr><td>回覧済</td><td>全員が確認を終えた回覧板</td></tr>
<tr><td>送信</td><td>送信箱（まだ送っていない回覧板）</td></tr>
<tr><td>送信済</td><td>送った回覧板</td></tr>
<tr><td>ごみ箱</td><td>削除した回覧板</td></tr>
</table>

<h2>4. 回覧板を探す・CSVに出力する</h2>
<ol>
<li>ツールバー右端の検索欄（<kbd>Ctrl</kbd>+<kbd>F</kbd>）に言葉を入れて<kbd>Enter</kbd>を押すと、七つのフォルダすべてから、件名・本文・差出人・添付ファイル名・回覧者のコメントにその言葉を含む回覧板が一覧に表示されます。
言葉を空白で区切ると、すべての言葉を含むものだけが見つかります。英字の大文字と小文字、全角と半角（英数字・カタカナ）は区別しません。</li>
<li>「条件」を押すと、フォルダ・種別（一斉／順次）・状態（未読／確認待ち／全員確認済）・期間（作成日）で絞り込めます。言葉を入れずに条件だけでも探せます。</li>
<li>見つかった回覧板には「フォルダ」の列が付きます。選ぶといつもどおり内容が表示され、確認や削除などもそのフォルダにあるときと同じように行えます。</li>
<li>検索欄の「×」または<kbd>Esc</kbd>で検索を終えると、検索の前に見ていたフォルダに戻ります。</li>
<li>一覧の右クリックメニュー、または「回覧者」のページの右クリックメニューの「CSVに出力」で、表計算ソフトで開けるファイルを作れます。
一つの回覧板の回覧者（順番・氏名・ID・確認日時・コメント・状態）か、選んだ回覧板またはフォルダ（検索結果）のすべての回覧板の一覧（作成日時・差出人・件名・種別・宛先数・確認済数・未確認の宛先）を選び、
文字コードは「UTF-8 (BOM付き)」（通常はこちら）か「Shift-JIS」を選びます。</li>
</ol>

<h2>5. 掲示板</h2>
<ol>
<li>ツールバーの「掲示板を表示」またはメニューの<span class="menu">「ファイル」→「掲示板表示」</span>で掲示板に切り替えます。</li>
<li>タブで掲示板を選び、そのまま文章を書き込みます。「日付挿入」（<kbd>Ctrl</kbd>+<kbd>D</kbd>）で今日の日付を入れられます。</li>
<li>「選択掲示板を保存」（<kbd>Ctrl</kbd>+<kbd>S</kbd>）で保存します。ほかの人が同時に書き込んだ内容は、自動的にまとめられます。</li>
<li>ほかの人の書き込みを見るには「選択掲示板の最新情報を表示」を押します。</li>
<li>回覧板に戻るには「回覧板を表示」を押します。</li>
</ol>

<h2>6. 困ったときは</h2>
<ul>
<li>サーバーに接続できないと表示されたときは、ネットワークとサーバーのデータフォルダの場所（「システム設定」）を確かめてください。</li>
<li>パスワードは<span class="menu">「設定」→「パスワードの変更」</span>で変えられます。</li>
<li>組織図や共通の設定は、管理者が変更します。</li>
</ul>
</body>
</html>
)html";
    // A reference to the static is returned, so a caller may keep it for the life of the program.
    return html;
}

void InstallQuickGuide(const std::string& serverDataPath)
{
    // Both paths are built from the same trailing-separator form of the data path, so a path given
    // with or without a final separator gives the same result; the file constant already contains
    // the folder name.
    const std::string folder = WithTrailingSeparator(serverDataPath) + kQuickGuideFolder;
    const std::string path = WithTrailingSeparator(serverDataPath) + kQuickGuideFile;
    // An existing page, whoever wrote it, ends the whole install, including the folder step.
    if (FileExists(path))
        return;
    // mkdir can fail because another client made the folder between the first check and the call;
    // the second FolderExists treats that as success, so only a folder that still does not exist
    // raises the error. Only the last component is made, so a missing server data folder also ends
    // here.
    if (!FolderExists(folder) && ::mkdir(folder.c_str(), 0777) != 0 && !FolderExists(folder))
        throw Error("フォルダを作成できません。[" + folder + "]");
    WriteFileAtomic(path, QuickGuideHtml());
}

} // namespace rd
