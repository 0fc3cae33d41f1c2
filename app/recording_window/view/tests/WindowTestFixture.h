#pragma once
// The recording window in a top window of its own over a fake document and a recording the
// test fills, for the window's tests: the window goes before its frame, and both before the
// recording.
#include <memory>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/recording_window/view/tests/FakeWindowDocument.h"
#include "framework/client/messages/tests/MessageFixture.h"
#include "platform/ui/Application.h"

namespace window_test {

// The top window the recording window sits in.
class WindowTestFrame final : public TWindow {
public:
    WindowTestFrame(const char16_t* title, TPoint corner, int width, int height)
        : TWindow(static_cast<TWindow*>(nullptr), title)
    {
        Attr.Style = WS_POPUP | WS_VISIBLE;
        Attr.X = corner.x;
        Attr.Y = corner.y;
        Attr.W = width;
        Attr.H = height;
    }
};

template <class Document = FakeWindowDocument>
class WindowFixture : public msg_test::MessageTest {
protected:
    // An empty recording of this many channels.
    explicit WindowFixture(int32_t recordedChannels = 3) : recording(new KymarMemData(recordedChannels, 16, 0))
    {
        recording->AddRef();
        document.recording = recording;
    }
    ~WindowFixture() override
    {
        Close();
        recording->Release();
    }

    static void Pump()
    {
        for (int i = 0; i < 3; ++i)
            GetApplicationObject()->PumpWaitingMessages();
    }
    // Two records of 2000 ticks on three channels.
    void AddRecords()
    {
        recording->AppendSegment(recording_test::SegmentOf(2000, 3, 0, kRecordStart));
        recording->AppendSegment(recording_test::SegmentOf(2000, 3, 500, kRecordStart));
    }
    KymarWindowView& Open(int width = 900, int height = 500)
    {
        frame = std::make_unique<WindowTestFrame>(frameTitle, frameCorner, width, height);
        view = std::make_unique<KymarWindowView>(frame.get(), static_cast<IDocument*>(&document), nullptr);
        Prepare(*view);
        EXPECT_TRUE(frame->Create());
        view->MoveWindow(TRect(0, 0, width, height));
        Pump();
        return *view;
    }
    // What a fixture sets on the window before it is created.
    virtual void Prepare(KymarWindowView&) {}
    // A fixture whose own members the window may still use closes it in its destructor.
    void Close()
    {
        view.reset();
        frame.reset();
    }
    // A window's rectangle in its parent's client coordinates.
    static TRect Placed(TWindow* window)
    {
        TRect rect = window->GetWindowRect();
        POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
        MapWindowPoints(nullptr, window->GetParentH(), corners, 2);
        return TRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    }

    const char16_t* frameTitle = u"recording";
    TPoint frameCorner{40, 40};
    KymarMemData* recording;
    Document document;
    std::unique_ptr<WindowTestFrame> frame;
    std::unique_ptr<KymarWindowView> view;
};

} // namespace window_test
