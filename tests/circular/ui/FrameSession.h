#pragma once
// The office the circular board frame's window tests start from: taro and hanako in 総務部,
// jiro in 営業部, taro logged in.
#include "shell/SessionScript.h"
#include "store/Session.h"

#include <QTest>
#include <QWidget>

#include <memory>

namespace rd::test {

// nullptr when the login fails.
inline std::unique_ptr<TGBDM> LogInTaroOfThree(SessionFixture& fx)
{
    fx.AddUser("会社/総務部/", "taro", "山田太郎", "pw");
    fx.AddUser("会社/総務部/", "hanako", "佐藤花子", "pw");
    fx.AddUser("会社/営業部/", "jiro", "鈴木次郎", "pw");
    fx.prompts.logins.push_back({"taro", "pw"});
    auto session = std::make_unique<TGBDM>(fx.folders, fx.face, fx.prompts, &fx.credentials);
    if (session->Start(false) != SessionStart::LoggedIn)
        return nullptr;
    return session;
}

// False when the window never shows.
inline bool ShowMainWindow(QWidget& main)
{
    main.resize(1000, 720);
    main.show();
    return QTest::qWaitForWindowExposed(&main);
}

} // namespace rd::test
