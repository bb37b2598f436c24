// The viewer's decisions that need no running engine: page building, navigation, what the
// blocker lets through and how it answers, and what the asset handler sends.
#include "document/AssetHosts.hpp"
#include "document/AssetSchemeHandler.hpp"
#include "document/ContentBlocker.hpp"
#include "document/DocumentPage.hpp"
#include "document/LibraryLinks.hpp"
#include "document/NavigationPolicy.hpp"

#include "app/CaseTrace.hpp"

#include <QApplication>
#include <QTest>

using namespace quorvel::app;
using D = NavigationPolicy::Decision;
using K = LinkTarget::Kind;

class DocumentUnitsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buildsPages() {
        const QString policy = QString::fromUtf8(DocumentPage::policyTag.data(), DocumentPage::policyTag.size());
        const auto row = [&](const char *name, const char *shell, const char *content, QString expected) {
            const quorvel::test::CaseTrace trace{name};
            QCOMPARE(QString::fromStdString(DocumentPage::build(std::string(shell), content)),
                     expected.replace("@", policy)); // "@" stands for the policy tag
        };
        row("policy in the head, content in place", "<html><head><title>t</title></head>{{CONTENT}}</html>",
            "<p>본문</p>", "<html><head>@<title>t</title></head><p>본문</p></html>");
        row("base tags in the head go, any case and attributes",
            "<HEAD><BASE HREF=\"http://e/\"><base\ttarget=_blank><Base/><base>x</head>{{CONTENT}}", "c",
            "<HEAD>@x</head>c");
        row("base tags in the content and after the marker stay", "<head></head>{{CONTENT}}<base href=t>",
            "<base href=c>", "<head>@</head><base href=c><base href=t>");
        row("basefont is no base tag", "<head><basefont size=3></head>{{CONTENT}}", "",
            "<head>@<basefont size=3></head>");
        row("base tag never closed stays", "<head></head><base href=x {{CONTENT}}", "c",
            "<head>@</head><base href=x c");
        row("first marker only", "<head></head>{{CONTENT}}|{{CONTENT}}", "c", "<head>@</head>c|{{CONTENT}}");
        row("head with white space and attributes", "<HEAD\nCLASS=a>{{CONTENT}}", "c", "<HEAD\nCLASS=a>@c");
        row("header and headline are no head", "<header><headline><head lang=ko>{{CONTENT}}", "c",
            "<header><headline><head lang=ko>@c");
        row("first head only", "<head><head>{{CONTENT}}", "c", "<head>@<head>c");
        row("head never closed", "<head class=x{{CONTENT}}", "c", "<head class=xc");
        row("no head: no policy", "<body>{{CONTENT}}</body>", "c", "<body>c</body>");
        row("head only in the content gets nothing", "{{CONTENT}}", "<head></head>", "<head></head>");
    }
    void builtInTemplateWithoutAUsableShell() {
        const QString policy = QString::fromUtf8(DocumentPage::policyTag.data(), DocumentPage::policyTag.size());
        for (const auto &shell : {std::optional<std::string>(), std::optional<std::string>("<head>no marker")}) {
            const QString page = QString::fromStdString(DocumentPage::build(shell, "<p>한국어</p>"));
            QVERIFY(page.startsWith("<!doctype html>\n<html lang=\"ko\"><head>" + policy + "<meta charset=\"utf-8\">"));
            QVERIFY(page.endsWith("<body><p>한국어</p></body></html>"));
        }
    }

    // The page shown is "data:text/html,doc". The links the viewer suite clicks are not repeated here.
    void decidesNavigation() {
        const int link = QWebEnginePage::NavigationTypeLinkClicked, typed = QWebEnginePage::NavigationTypeTyped;
        const auto row = [](const char *url, int type, bool main, D expected) {
            const quorvel::test::CaseTrace trace{QByteArray(url) + " " + QByteArray::number(type) +
                                                 (main ? "" : " in a frame")};
            LinkTarget target;
            QCOMPARE(NavigationPolicy::decide(QUrl(url), QWebEnginePage::NavigationType(type), main,
                                              QUrl("data:text/html,doc"), LibraryLinks("http://127.0.0.1:8787"),
                                              &target),
                     expected);
            QCOMPARE(target.documentID, expected == D::openDocument ? 5 : 0);
        };
        row("HTTPS://example.com/a", link, true, D::openExternally);
        row("http://127.0.0.1:8787/docs/5", link, true, D::openDocument);
        row("http://127.0.0.1:8787/docs/5", link, false, D::openDocument);
        row("http://127.0.0.1:8787/docs/5", typed, true, D::cancel);
        row("http://example.com/", link, false, D::openExternally);
        row("data:text/html,doc#part", link, true, D::allow);
        row("data:text/html,doc#part", link, false, D::cancel);
        for (const char *url : {"data:text/html,doc", "about:blank#part", ""})
            row(url, link, true, D::cancel);
        for (int type : {QWebEnginePage::NavigationTypeFormSubmitted, QWebEnginePage::NavigationTypeBackForward,
                         QWebEnginePage::NavigationTypeReload, QWebEnginePage::NavigationTypeRedirect,
                         QWebEnginePage::NavigationTypeOther})
            row("http://example.com/", type, true, D::cancel);
        row("data:text/html,new", typed, true, D::allow);
        row("quorvel-page://page/3", typed, true, D::allow);
        row("data:text/html,new", typed, false, D::cancel);
        row("http://example.com/", typed, true, D::cancel);
    }
    // The base is the sample service's unless a row names another; the engine's form of a URL.
    void classifiesLinks() {
        const std::string svc = "http://127.0.0.1:8787";
        const auto classified = [](const char *name, const std::string &base, const char *url, K kind, int64_t id,
                                   const char *fragment) {
            const quorvel::test::CaseTrace trace{name};
            const LinkTarget target = LibraryLinks(base).classify(url, "data:text/html,doc");
            QCOMPARE(target.kind, kind);
            QCOMPARE(target.documentID, id);
            QCOMPARE(target.fragment, std::string(fragment));
        };
        const auto doc = [&](const char *name, const std::string &base, const char *url, int64_t id,
                             const char *fragment) { classified(name, base, url, K::document, id, fragment); };
        const auto notDocument = [&](const char *name, const std::string &base, const char *url, K kind) {
            classified(name, base, url, kind, 0, "");
        };
        doc("editor form", svc, "http://127.0.0.1:8787/editor/12", 12, "");
        doc("reading form, scheme case, fragment kept", svc, "HTTP://127.0.0.1:8787/docs/7#%EC%A0%9C", 7, "%EC%A0%9C");
        doc("dot segments", svc, "http://127.0.0.1:8787/x/../docs/7", 7, "");
        doc("base with a path, host case, default port written", "https://svc.example/quorvel/",
            "https://SVC.example:443/quorvel/editor/3", 3, "");
        doc("international host in its ASCII form", "https://xn--hq1bm8j.example", "https://XN--HQ1BM8J.example/docs/1",
            1, "");
        for (const char *url :
             {"http://127.0.0.1:8787/docs/7/", "http://127.0.0.1:8787/docs/07",
              "http://127.0.0.1:8787/docs/1234567890123456789", "http://127.0.0.1:8787/docs/7?v=2",
              "http://127.0.0.1:8787/docs/%37", "http://127.0.0.1:8787/Docs/7", "http://127.0.0.1:8787/profile",
              "https://127.0.0.1:8787/docs/7", "http://127.0.0.1:8788/docs/7", "http://127.0.0.1/docs/7",
              "http://127.0.0.1:8787@evil.example/docs/7", "http://evil.example@127.0.0.1:8787/docs/7",
              "http://127.0.0.1:8787.evil.example/docs/7", "http://127.0.0.1.evil.example:8787/docs/7",
              "http://127.0.0.1:8787\\docs\\7", "http:/127.0.0.1:8787/docs/7", "http://127.0.0.1:8787/docs/７"})
            notDocument(url, svc, url, K::web);
        notDocument("outside the base path", "https://svc.example/quorvel", "https://svc.example/docs/3", K::web);
        notDocument("climbing out of the base path", "https://svc.example/quorvel",
                    "https://svc.example/quorvel/../docs/3", K::web);
        notDocument("an international host as written", "https://xn--hq1bm8j.example", "https://문서.example/docs/1",
                    K::web);
        for (const char *base : {"", "ftp://127.0.0.1:8787", "http://u@127.0.0.1:8787", "http://127.0.0.1:8787/?q",
                                 "http://127.0.0.1:8787/#f", "127.0.0.1:8787"})
            notDocument(qPrintable(QString("base ") + base), base, "http://127.0.0.1:8787/docs/7", K::web);
        notDocument("mail", svc, "mailto:reader@example.com", K::mail);
        notDocument("anchor of the page", svc, "data:text/html,doc#part", K::anchor);
        notDocument("another page's anchor", svc, "data:text/html,other#part", K::other);
        notDocument("script", svc, "javascript:1", K::other);
    }
    void blockerAllowsOwnSchemesOnly() {
        for (const char *url : {"quorvel-asset://abc", "QUORVEL-ASSET://ABC", "quorvel-page://page/1",
                                "data:image/png;base64,AAAA", "about:blank"})
            QVERIFY2(ContentBlocker::allows(QUrl(url)), url);
        for (const char *url : {"http://127.0.0.1/", "HTTPS://example.com/", "ws://example.com/", "ftp://example.com/",
                                "file:///etc/passwd", "blob:null/1234", "filesystem:http://e/x", "chrome://settings",
                                "qrc:/x", "javascript:1", "view-source:http://e/", ""})
            QVERIFY2(!ContentBlocker::allows(QUrl(url)), url);
    }

    // One set-up for every waiter, answered in order; a failure answers none and the next load tries again.
    void blockerSetUp() {
        ContentBlocker &blocker = ContentBlocker::shared();
        std::vector<std::function<void(bool)>> setUps;
        setUps.reserve(4); // one is called while the next is added
        blocker.setSetUp([&](std::function<void(bool)> finish) { setUps.push_back(std::move(finish)); });
        std::vector<std::pair<int, ContentBlocker *>> answers;
        const auto waiter = [&](int i) { return [&answers, i](ContentBlocker *b) { answers.emplace_back(i, b); }; };
        blocker.load(waiter(0));
        blocker.load([&](ContentBlocker *b) {
            answers.emplace_back(1, b);
            blocker.load(waiter(2)); // asks again on hearing of the failure
        });
        QCOMPARE(setUps.size(), size_t(1));
        QVERIFY(answers.empty());
        setUps.at(0)(false);
        using Answers = std::vector<std::pair<int, ContentBlocker *>>;
        QCOMPARE(answers, (Answers{{0, nullptr}, {1, nullptr}}));
        blocker.load(waiter(3));
        QCOMPARE(setUps.size(), size_t(2));
        setUps.at(1)(true);
        QCOMPARE(answers, (Answers{{0, nullptr}, {1, nullptr}, {2, &blocker}, {3, &blocker}}));
        blocker.load(waiter(4)); // ready: answered at once
        QCOMPARE(answers.back(), std::make_pair(4, &blocker));
        QCOMPARE(setUps.size(), size_t(2));
    }

    // The viewer suite shows stored and missing images; an empty file is the placeholder too.
    void emptyAssetIsThePlaceholder() {
        const auto answer = AssetSchemeHandler::answer(std::vector<uint8_t>());
        QCOMPARE(answer.mimeType, QByteArray("image/svg+xml"));
        QCOMPARE(answer.body, AssetSchemeHandler::placeholder());
    }

    // Hosts hold 63 characters at most: a hash goes into pages split in two, and comes back whole.
    void assetHosts() {
        const std::string a = "3a7bd3e2360a3d29eea436fcfb7e44c7", b = "35d117c42d1c1835420b6b9942dd4f1b";
        const std::string asset = "quorvel-asset://";
        // Two, Korean around, at the very end.
        QCOMPARE(AssetHosts::split("가" + asset + a + b + " 나" + asset + b + a),
                 "가" + asset + a + "." + b + " 나" + asset + b + "." + a);
        // Short, long and other hosts stay.
        const std::string others =
            asset + "missing " + asset + a + " " + asset + a + b + "0 " + asset + a + b + "x https://" + a + b;
        QCOMPARE(AssetHosts::split(others), others);
    }
};

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    DocumentUnitsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DocumentUnitsTest.moc"
