/*
 * Drives the editor model through strokes, undo, redo, clearing, reverting and view changes, then
 * checks the history counts, the mask bytes and the notifications. The fixture opens a 64 × 48
 * photo first, because the model refuses strokes without one. A stroke starts with beginStroke,
 * which records the undo step, and then paints straight into the mask store; undo and redo
 * exchange masks while the photo's bytes stay shared.
 */
#include "ObservedChanges.h"
#include "OpenWait.h"
#include "TestImages.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "provisioning/LamaSource.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

class History : public ::testing::Test {
protected:
    // Runs before each test, and StateMachine calls it again for each case to start over with an
    // empty history. Opening is asynchronous, so the result is checked only after waitForOpen.
    void SetUp() override
    {
        m_model.load(TestImages::writePattern(m_files.filePath("photo.png"), 64, 48));
        ASSERT_TRUE(waitForOpen(m_model));
        ASSERT_TRUE(m_model.hasImage());
        // Installed after the open has finished, because an open redraws too and would make
        // m_redraws start above zero.
        m_model.setRedraw([this] { ++m_redraws; });
    }

    // One stroke: a disc at a place of its own, so every mask differs.
    bool stroke(int i)
    {
        if (!m_model.beginStroke())
            return false;
        // Stroke 0 lands at (4, 4) and stroke 1 at (11, 9). The remainders keep x within 4 to 53
        // and y within 4 to 39, so a disc of radius 3 stays inside the photo.
        m_model.mask()->stamp(QPointF(4 + (i * 7) % 56, 4 + (i * 5) % 40), 3, 0.35);
        return true;
    }

    QTemporaryDir m_files;
    QTemporaryDir m_data;
    // Declared after m_data, whose path it takes: the directory exists when the model is built and
    // is removed only after the model is destroyed.
    KestroModel m_model { LamaSource {}, m_data.path() };
    int m_redraws = 0;
};

TEST(KestroModelStart, FreshModel)
{
    QTemporaryDir data;
    KestroModel model(LamaSource {}, data.path());
    EXPECT_EQ(model.brushSize(), 48.0);
    EXPECT_EQ(model.feather(), 0.35);
    EXPECT_EQ(model.zoom(), 1.0);
    EXPECT_EQ(model.pan(), QPointF(0, 0));
    EXPECT_EQ(model.compareSplit(), 0.5);
    EXPECT_EQ(KestroModel::maxUndo, 20);
    for (bool flag : { model.hasImage(), model.isBusy(), model.canUndo(), model.canRedo(), model.compare(),
             model.maskHasPaint(), model.edited() })
        EXPECT_FALSE(flag);
    EXPECT_EQ(model.progress(), 0.0);
    EXPECT_EQ(model.passes(), 0);
    EXPECT_FALSE(model.message().has_value());
    EXPECT_FALSE(model.current().has_value());
    // Code that paints has to make sure a photo is open: until then there is no mask store to
    // stamp on.
    EXPECT_EQ(model.mask(), nullptr);

    // Nothing acts without a photo.
    EXPECT_FALSE(model.beginStroke());
    model.undo();
    model.redo();
    model.clearMask();
    model.revertToOriginal();
    model.erase();
    EXPECT_EQ(model.undoCount(), 0);
    EXPECT_FALSE(model.message().has_value());
}

TEST_F(History, StateMachine)
{
    enum Action { Stroke, Undo, Redo, Clear, Revert, CompareOn, CompareOff };
    struct Step {
        Action action;
        int times;
        int undo, redo;
        bool paint;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The first case shows the limit: 25 strokes leave 20 undo steps because the 5 oldest are
    // dropped. Undoing those 20 reaches the mask of the fifth stroke, so there is still paint, and
    // a 21st undo changes nothing.
    const Case cases[] = {
        { "25 strokes keep 20, 20 undos empty the stack",
            { { Stroke, 25, 20, 0, true }, { Undo, 20, 0, 20, true }, { Undo, 1, 0, 20, true },
                { Redo, 20, 20, 0, true }, { Redo, 1, 20, 0, true } } },
        { "a new stroke empties redo",
            { { Stroke, 3, 3, 0, true }, { Undo, 2, 1, 2, true }, { Stroke, 1, 2, 0, true } } },
        { "undo back to the empty mask",
            { { Stroke, 2, 2, 0, true }, { Undo, 2, 0, 2, false }, { Redo, 1, 1, 1, true } } },
        { "clear records once, then has nothing to clear",
            { { Stroke, 1, 1, 0, true }, { Clear, 1, 2, 0, false }, { Clear, 1, 2, 0, false },
                { Undo, 1, 1, 1, true } } },
        { "clear of an empty mask records nothing", { { Clear, 1, 0, 0, false } } },
        { "revert of an unedited photo records nothing", { { Stroke, 1, 1, 0, true }, { Revert, 1, 1, 0, true } } },
        { "no strokes in comparison mode",
            { { CompareOn, 1, 0, 0, false }, { Stroke, 1, 0, 0, false }, { CompareOff, 1, 0, 0, false },
                { Stroke, 1, 1, 0, true } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        int strokes = 0;
        for (const Step& step : c.steps) {
            for (int i = 0; i < step.times; ++i) {
                switch (step.action) {
                case Stroke:
                    EXPECT_EQ(stroke(strokes++), !m_model.compare());
                    break;
                case Undo:
                    m_model.undo();
                    break;
                case Redo:
                    m_model.redo();
                    break;
                case Clear:
                    m_model.clearMask();
                    break;
                case Revert:
                    m_model.revertToOriginal();
                    break;
                case CompareOn:
                    m_model.setCompare(true);
                    break;
                case CompareOff:
                    m_model.setCompare(false);
                    break;
                }
            }
            EXPECT_EQ(m_model.undoCount(), step.undo) << "after step " << int(step.action);
            EXPECT_EQ(m_model.redoCount(), step.redo);
            EXPECT_EQ(m_model.canUndo(), step.undo > 0);
            EXPECT_EQ(m_model.canRedo(), step.redo > 0);
            EXPECT_EQ(m_model.maskHasPaint(), step.paint);
            // Strokes, undo, redo and clearing touch the mask alone, so the photo does not count
            // as edited in these cases.
            EXPECT_FALSE(m_model.edited());
        }
    }
}

TEST_F(History, UndoingTwentyOfTwentyFiveStrokesReachesTheFifth)
{
    // masks[i] is the mask right after stroke i, counted from 0, so masks[4] belongs to the fifth
    // stroke.
    std::vector<QByteArray> masks;
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(stroke(i));
        masks.push_back(m_model.mask()->gray());
    }
    for (int i = 0; i < 20; ++i)
        m_model.undo();
    EXPECT_EQ(m_model.mask()->gray(), masks[4]);
    m_model.undo();
    EXPECT_EQ(m_model.mask()->gray(), masks[4]);
    m_model.redo();
    EXPECT_EQ(m_model.mask()->gray(), masks[5]);
    // One redo has reached masks[5]; 19 more reach masks[24], the last stroke.
    for (int i = 0; i < 19; ++i)
        m_model.redo();
    EXPECT_EQ(m_model.mask()->gray(), masks[24]);
}

TEST_F(History, RecordsSharePhotoBytesAndStrokesConvertNoImage)
{
    const char* photo = m_model.current()->data.constData();
    const QImage image = m_model.currentImage();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(stroke(i));
    m_model.undo();
    m_model.undo();
    m_model.redo();
    // Equal addresses, not just equal contents, show that no step copied the photo.
    EXPECT_EQ(m_model.current()->data.constData(), photo);
    // The picture was not made again: still the very same image.
    EXPECT_EQ(m_model.currentImage().cacheKey(), image.cacheKey());
    EXPECT_EQ(m_model.currentImage().constBits(), m_model.originalImage().constBits());
    // Two undos and one redo make three; beginning a stroke and stamping do not call redraw.
    EXPECT_EQ(m_redraws, 3);
}

TEST_F(History, DisplayedImageSharesThePhotoAndIsNeverChangedThroughIt)
{
    const QImage& shown = m_model.currentImage();
    EXPECT_EQ(shown.constBits(), reinterpret_cast<const uchar*>(m_model.current()->data.constData()));
    EXPECT_TRUE(shown.colorSpace() == sRGB());
    EXPECT_EQ(shown.format(), QImage::Format_RGBX8888);
    const QColor before = shown.pixelColor(3, 2);

    // Writing a copy of the photo detaches it; the image keeps its pixels.
    PixelImage copy = *m_model.current();
    // 255 - r equals r only at 127.5, so this write is sure to change the byte. The non-const
    // index operator makes the QByteArray copy its shared bytes first.
    copy.data[PixelImage::byteIndex(copy.width, 3, 2, 0)] = char(255 - before.red());
    EXPECT_EQ(shown.pixelColor(3, 2), before);
    EXPECT_EQ(m_model.current()->data, TestImages::patternPixels(64, 48));
}

TEST_F(History, ClearLeavesAnUndoableMaskAndCallsRedraw)
{
    ASSERT_TRUE(stroke(0));
    const QByteArray painted = m_model.mask()->gray();
    m_model.clearMask();
    EXPECT_EQ(m_redraws, 1);
    EXPECT_FALSE(m_model.mask()->hasPaint());
    m_model.undo();
    EXPECT_EQ(m_model.mask()->gray(), painted);
    EXPECT_TRUE(m_model.maskHasPaint());
}

TEST_F(History, StrokeOutsideThePhotoStillRecordsAndShowsPaintUntilRefreshed)
{
    ASSERT_TRUE(m_model.beginStroke());
    m_model.mask()->stamp(QPointF(-100, -100), 5, 0.35);
    EXPECT_EQ(m_model.undoCount(), 1);
    // The model's flag is set by beginning the stroke, while the store reports what the mask
    // really holds. The two disagree until endUnpaintStroke brings the flag up to date.
    EXPECT_TRUE(m_model.maskHasPaint());
    EXPECT_FALSE(m_model.mask()->hasPaint());
    m_model.endUnpaintStroke();
    EXPECT_FALSE(m_model.maskHasPaint());
}

TEST_F(History, RemovingTheLastPaintIsOneUndoableStep)
{
    ASSERT_TRUE(stroke(0));
    const QByteArray painted = m_model.mask()->gray();
    ASSERT_TRUE(m_model.beginStroke());
    // Same centre as stroke 0 with radius 10 against 3, wide enough to take away the whole disc
    // despite the feathered edge.
    m_model.mask()->unstamp(QPointF(4, 4), 10, 0.35);
    m_model.endUnpaintStroke();
    EXPECT_FALSE(m_model.maskHasPaint());
    EXPECT_EQ(m_model.undoCount(), 2);
    m_model.undo();
    EXPECT_EQ(m_model.mask()->gray(), painted);
    EXPECT_TRUE(m_model.maskHasPaint());
}

// Each change of an observable property notifies once; assigning the value
// it already has notifies no one.
TEST_F(History, OnlyARealChangeNotifies)
{
    ObservedChanges observed(m_model);
    m_model.setBrushSize(48);
    m_model.setFeather(0.35);
    m_model.setCompare(false);
    EXPECT_EQ(observed.changes() + observed.idle(), 0);

    m_model.setBrushSize(60);
    m_model.setFeather(0.5);
    EXPECT_EQ(observed.changes(), 2);

    ASSERT_TRUE(stroke(0));
    m_model.endUnpaintStroke();
    ASSERT_TRUE(stroke(1));
    m_model.undo();
    m_model.redo();
    m_model.clearMask();
    m_model.undo();
    m_model.revertToOriginal();
    EXPECT_GT(observed.changes(), 2);
    EXPECT_EQ(observed.idle(), 0);
}

TEST_F(History, ViewSteps)
{
    struct Case {
        void (KestroModel::*step)();
        double zoomBefore, zoomAfter;
    };
    // Zooming in multiplies by 1.25 and zooming out divides by it, within 0.1 to 40: 39 × 1.25 =
    // 48.75 stops at 40, and 0.11 / 1.25 = 0.088 stops at 0.1.
    const Case cases[] = {
        { &KestroModel::zoomIn, 1.0, 1.25 },
        { &KestroModel::zoomIn, 39.0, 40.0 },
        { &KestroModel::zoomOut, 1.0, 0.8 },
        { &KestroModel::zoomOut, 0.11, 0.1 },
        { &KestroModel::fitToWindow, 7.0, 1.0 },
    };
    for (const Case& c : cases) {
        m_model.setZoom(c.zoomBefore);
        m_model.setPan(QPointF(5, 6));
        // Read after setZoom and setPan, so that only the redraw of the step itself is counted.
        const int redraws = m_redraws;
        (m_model.*c.step)();
        EXPECT_DOUBLE_EQ(m_model.zoom(), c.zoomAfter) << c.zoomBefore;
        EXPECT_EQ(m_model.pan(), c.step == &KestroModel::fitToWindow ? QPointF(0, 0) : QPointF(5, 6));
        EXPECT_EQ(m_redraws, redraws + 1);
    }
}

} // namespace
