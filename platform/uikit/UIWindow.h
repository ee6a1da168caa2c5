#pragma once
// A window over a frame, with its root view controller and its scene.
// Headless: making it key and visible records it as the application's key
// window and says so on stderr; nothing is drawn.
#include <memory>

#include "UIView.h"
#include "UIViewController.h"

class UIWindowSceneDelegate {
public:
    virtual ~UIWindowSceneDelegate() = default;
};

class UIWindowScene : public UIResponder {
public:
    // The scene does not own its delegate (the application delegate does).
    UIWindowSceneDelegate* delegate() const { return m_delegate; }
    void setDelegate(UIWindowSceneDelegate* delegate) { m_delegate = delegate; }

private:
    UIWindowSceneDelegate* m_delegate = nullptr;
};

class UIWindow : public UIView {
public:
    explicit UIWindow(CGRect frame);
    ~UIWindow() override;

    std::shared_ptr<UIViewController> rootViewController() const { return m_rootViewController; }
    void setRootViewController(std::shared_ptr<UIViewController> controller);
    UIWindowScene& windowScene() { return m_scene; }

    void makeKeyAndVisible();
    bool isKeyWindow() const;

private:
    std::shared_ptr<UIViewController> m_rootViewController;
    UIWindowScene m_scene;
};
