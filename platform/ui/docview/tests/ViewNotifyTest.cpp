// View notifications reach the handlers of the views' response tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/docview/DocManager.h"

namespace {

constexpr UINT vnSettings = vnCustomBase + 1;

// A view that is no window: it keeps what it was told.
class LogView : public TView {
public:
    explicit LogView(TDocument& doc) : TView(doc) {}
    const char16_t* GetViewName() override { return u"Log"; }
    std::vector<std::string> log;
    std::vector<TView*> opened, closed;
    bool acceptCommit = true;
    bool dirty = false;

protected:
    bool VnCommit(bool force)
    {
        log.push_back(force ? "commit forced" : "commit");
        return acceptCommit;
    }
    bool VnRevert(bool clear)
    {
        log.push_back(clear ? "revert clear" : "revert");
        return true;
    }
    bool VnIsDirty() { return dirty; }
    bool VnViewOpened(TView* view)
    {
        opened.push_back(view);
        return true;
    }
    bool VnViewClosed(TView* view)
    {
        closed.push_back(view);
        return true;
    }
    bool VnSettings(LPARAM item)
    {
        log.push_back("settings " + std::to_string(item));
        return true;
    }
    DECLARE_RESPONSE_TABLE(LogView);
};

DEFINE_RESPONSE_TABLE1(LogView, TView)
    EV_VN_COMMIT,
    EV_VN_REVERT,
    EV_VN_ISDIRTY,
    EV_VN_VIEWOPENED,
    EV_VN_VIEWCLOSED,
    EV_VN_NOTIFY(vnSettings, VnSettings),
END_RESPONSE_TABLE;

// Its own commit entry hides the base's: it never lets a commit through.
class ReadOnlyView : public LogView {
public:
    using LogView::LogView;

protected:
    bool VnCommit(bool)
    {
        log.push_back("refused");
        return false;
    }
    DECLARE_RESPONSE_TABLE(ReadOnlyView);
};

DEFINE_RESPONSE_TABLE1(ReadOnlyView, LogView)
    EV_VN_COMMIT,
END_RESPONSE_TABLE;

// A window view without an is-window entry of its own, and one whose entry says no.
class WindowView : public TWindow, public TView {
public:
    explicit WindowView(TDocument& doc) : TWindow(nullptr, u"view"), TView(doc) {}
    const char16_t* GetViewName() override { return u"Window"; }
    TWindow* GetWindow() override { return this; }
};

class HiddenView : public WindowView {
public:
    using WindowView::WindowView;

protected:
    bool VnIsWindow(HWND) { return false; }
    DECLARE_RESPONSE_TABLE(HiddenView);
};

DEFINE_RESPONSE_TABLE1(HiddenView, WindowView)
    EV_VN_ISWINDOW,
END_RESPONSE_TABLE;

TEST(ViewNotifyTest, NotificationsReachTheTablesOfTheViewsWithTheirItems)
{
    TDocument doc(static_cast<TDocManager*>(nullptr));
    auto* first = new LogView(doc);
    auto* second = new LogView(doc);

    doc.SetDirty();
    EXPECT_TRUE(doc.Commit(true));
    EXPECT_FALSE(doc.IsDirty());
    EXPECT_EQ(first->log, std::vector<std::string>{"commit forced"});
    EXPECT_EQ(second->log, std::vector<std::string>{"commit forced"});

    // One view's answer makes the document dirty, and a query names it.
    second->dirty = true;
    EXPECT_TRUE(doc.IsDirty());
    EXPECT_EQ(doc.QueryViews(vnIsDirty), second);

    // A document's own notification, to every view but one.
    EXPECT_TRUE(doc.NotifyViews(vnSettings, 7, first));
    EXPECT_EQ(first->log.size(), 1u);
    EXPECT_EQ(second->log.back(), "settings 7");
    // One that no view handles is no refusal.
    EXPECT_TRUE(doc.NotifyViews(vnCustomBase + 9));
}

TEST(ViewNotifyTest, ADerivedViewsEntryHidesItsBasesAndItsRefusalFailsTheCommit)
{
    TDocument doc(static_cast<TDocManager*>(nullptr));
    auto* plain = new LogView(doc);
    auto* readOnly = new ReadOnlyView(doc);
    doc.SetDirty();
    EXPECT_FALSE(doc.Commit());
    EXPECT_TRUE(doc.IsDirty());
    EXPECT_EQ(readOnly->log, std::vector<std::string>{"refused"});
    EXPECT_EQ(plain->log, std::vector<std::string>{"commit"});
    // The entries it does not replace are the base's.
    EXPECT_TRUE(doc.Revert(true));
    EXPECT_EQ(readOnly->log.back(), "revert clear");
}

TEST(ViewNotifyTest, TheOtherViewsLearnOfANewViewAndOfOneThatGoes)
{
    TDocument doc(static_cast<TDocManager*>(nullptr));
    auto* first = new LogView(doc);
    auto* second = doc.InitView(new LogView(doc));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->opened, std::vector<TView*>{second});
    EXPECT_TRUE(dynamic_cast<LogView*>(second)->opened.empty());  // not told of itself
    delete second;
    EXPECT_EQ(first->closed, std::vector<TView*>{second});
}

TEST(ViewNotifyTest, AViewWithoutAnIsWindowEntryAnswersForItsOwnWindow)
{
    TDocument doc(static_cast<TDocManager*>(nullptr));
    auto* shown = new WindowView(doc);
    auto* hidden = new HiddenView(doc);
    ASSERT_TRUE(shown->Create());
    ASSERT_TRUE(hidden->Create());
    TWindow child(shown, u"child");
    child.Attr.Style = WS_CHILD;
    ASSERT_TRUE(child.Create());

    EXPECT_EQ(doc.QueryViews(vnIsWindow, reinterpret_cast<LPARAM>(child.GetHandle())), shown);
    EXPECT_EQ(doc.QueryViews(vnIsWindow, reinterpret_cast<LPARAM>(hidden->GetHandle())), nullptr);
    EXPECT_TRUE(doc.HasFocus(shown->GetHandle()));
}

// A document that counts the streams given back to it.
class StreamDoc : public TDocument {
public:
    using TDocument::TDocument;
    int detached = 0;
    void DetachStream(TStream& stream) override
    {
        ++detached;
        TDocument::DetachStream(stream);
    }
};

TEST(DocumentStreamTest, StreamsKeepTheDocumentOpenUntilTheyAreDetachedAndGoWithIt)
{
    StreamDoc doc(static_cast<TDocManager*>(nullptr));
    EXPECT_FALSE(doc.IsOpen());
    auto* data = new TStream(doc, u"Data", ofRead);
    auto* notes = new TStream(doc, u"Notes", ofReadWrite);
    EXPECT_TRUE(doc.IsOpen());
    EXPECT_EQ(doc.GetStreams(), (std::vector<TStream*>{data, notes}));
    EXPECT_EQ(notes->GetOpenMode(), ofReadWrite);
    delete data;
    EXPECT_EQ(doc.detached, 1);
    EXPECT_EQ(doc.GetStreams(), std::vector<TStream*>{notes});
    EXPECT_TRUE(doc.IsOpen());
    // The stream still out goes with the document (the sanitizer sees no leak).
}

}  // namespace
