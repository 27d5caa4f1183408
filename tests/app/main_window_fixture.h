#pragma once
// The main window as the tests drive it: the program's own folder (languages,
// skin) beside the built program, the options file in a folder of the test's
// own, every message box answered and recorded, and helpers that make small
// picture files and wait for the window's long work.

#include <QColor>
#include <cstdlib>
#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/message_box.h"
#include "app/options.h"
#include "chrome/app_path.h"
#include "support/test_support.h"

namespace loopsmith::apptest {

inline QString qpath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

inline constexpr int kLongClipFrames = 1000;

// A 40 s, 25 frames a second clip that takes the add job seconds to read,
// made once per test run; empty when ffmpeg is missing or fails.
inline std::filesystem::path LongClip() {
    static const std::filesystem::path clip = [] {
        const auto path = test::TempDir() / "long_clip.avi";
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
                                    std::to_string(kLongClipFrames) + " -c:v mjpeg -q:v 5 '" + path.string() +
                                    "' </dev/null >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 && std::filesystem::exists(path) ? path : std::filesystem::path();
    }();
    return clip;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        m_dir = test::TempDir() / name;
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        SetAppPath(QStringLiteral(LOOPSMITH_APP_DIR));
        SetOptionsFilePath(qpath(m_dir / "Options.ini"));
        MessageBoxHook() = [this](const TMessageBoxRequest& request) {
            boxes.push_back(request);
            return answer;
        };
    }

    void TearDown() override {
        window.reset();
        MessageBoxHook() = {};
        SetOptionsFilePath(QString());
        SetAppPath(QString());
    }

    TFrmLoopsmith& open() {
        window = std::make_unique<TFrmLoopsmith>();
        return *window;
    }

    // Waits until no long work runs and the preview's frame and the list
    // commands' reads have arrived; false on a timeout.
    bool waitIdle(int timeoutMs = 30000) {
        return QTest::qWaitFor(
            [this] {
                return window->Busy() == TBusyKind::None && !window->PreviewLoading() && !window->SizeReading() &&
                       !window->PropertiesReading();
            },
            timeoutMs);
    }

    // The preview refreshed as the list's handlers refresh it, its frame
    // waited for.
    void updatePreview() {
        window->UpdatePreview(true);
        ASSERT_TRUE(waitIdle());
    }

    void addFiles(const QStringList& files, int position = -1) {
        window->AddFiles(files, position);
        ASSERT_TRUE(waitIdle());
    }

    // A PNG of one colour.
    QString makePng(const QString& name, int w, int h, QColor colour = QColor(200, 40, 40)) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = qpath(m_dir / name.toStdString());
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    QStringList captions() const {
        QStringList list;
        for (int i = 0; i < window->Strip().ImageCount(); ++i)
            list << QString::fromStdString(window->Strip().BottomText(i));
        return list;
    }

    void setChecks(std::initializer_list<bool> checks) {
        int i = 0;
        for (bool checked : checks) window->EntryRec(i++).Checked = checked;
        updatePreview();
    }

    std::filesystem::path m_dir;
    std::unique_ptr<TFrmLoopsmith> window;
    std::vector<TMessageBoxRequest> boxes;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

}  // namespace loopsmith::apptest
