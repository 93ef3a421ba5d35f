/*
 * Tests OSD_SimpleSelect filled with nine model names. It checks the window's size and position,
 * taken from the longest text and the row count, and how the move keys change the selection. It
 * also checks what Return and Escape leave in result and chosen, and that an empty list ignores
 * keys. Keys are queued before show(), which handles them until Return or Escape. Every script
 * ends with one of those two keys so that show returns. The highlights helper checks each drawn
 * row against the highlight or plain row colours.
 */
#include "osd/little_select.h"

#include "support/window_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Nine names, so rows run from 0 to 8, and an option's value is its index here.
const std::vector<std::string> MODELS = {"CPC464 English", "CPC464 French",  "CPC464 Spanish",
                                         "CPC664 English", "CPC6128 English", "CPC6128 French",
                                         "CPC6128 Spanish", "CPC6128 Danish", "CPC6128 German"};

void fillModels(OSD_SimpleSelect& list)
{
    list.title = "Select a CPC model";
    for (size_t i = 0; i < MODELS.size(); ++i)
        list.addOption(static_cast<uint8_t>(i), MODELS[i]);
}

// Exactly the row `selected` is highlighted.
::testing::AssertionResult highlights(const Screen& screen, const OSD_SimpleSelect& list, int selected)
{
    for (size_t i = 0; i < list.rows.size(); ++i) {
        const bool highlighted = static_cast<int>(i) == selected;
        auto shown = cellsShowText(screen, list.x + 1, list.y + list.firstItemRow + static_cast<int>(i),
                                   list.rows[i]->text(),
                                   highlighted ? OSD_Selection::HIGHLIGHT_TEXT : OSD_Selection::ROW_TEXT,
                                   highlighted ? OSD_Selection::HIGHLIGHT_BACKGROUND : OSD_Selection::ROW_BACKGROUND);
        if (!shown)
            return shown << " (row " << i << ")";
    }
    return ::testing::AssertionSuccess();
}

class OsdLittleSelect : public WindowScriptTest {};

} // namespace

TEST_F(OsdLittleSelect, IsSizedToItsLongestTextAndItsRowsAndCentred)
{
    pushKey(SDLK_ESCAPE);
    OSD_SimpleSelect list(&screen);
    fillModels(list);
    list.show();
    EXPECT_EQ(list.width, 20); // "Select a CPC model" + 2
    // The height is the title row plus the nine rows.
    EXPECT_EQ(list.height, 10);
    EXPECT_EQ(list.x, 22);
    EXPECT_EQ(list.y, 10);
    EXPECT_EQ(list.firstItemRow, 1);

    OSD_SimpleSelect withStatus(&screen);
    fillModels(withStatus);
    withStatus.header = "Model";
    withStatus.hasHeader = true;
    withStatus.status = " Return picks the model to start";
    withStatus.hasStatus = true;
    withStatus.layout();
    // The 32-character status text is now the longest, so the width is 32 + 2 = 34. The header and
    // status add two rows to the height, and the status takes the last row, 11.
    EXPECT_EQ(withStatus.width, 34);
    EXPECT_EQ(withStatus.height, 12);
    EXPECT_EQ(withStatus.statusRow, 11);
}

TEST_F(OsdLittleSelect, MovesStayWithinTheRowsAndTheHighlightFollows)
{
    using Keys = std::vector<SDL_Keycode>;
    // Each case starts at a row, presses its keys and then Escape, and expects a row. Moves stop
    // at 0 and 8, and from row 3 the page keys reach 8 and 0.
    const struct {
        int start;
        Keys keys;
        int want;
    } cases[] = {
        {8, {SDLK_DOWN}, 8},
        {0, {SDLK_UP}, 0},
        {0, {SDLK_END}, 8},
        {8, {SDLK_HOME}, 0},
        {0, {SDLK_END, SDLK_HOME}, 0},
        {3, {SDLK_PAGEDOWN}, 8},
        {3, {SDLK_PAGEUP}, 0},
        {3, {SDLK_DOWN, SDLK_DOWN, SDLK_UP}, 4},
    };
    for (const auto& c : cases) {
        for (const SDL_Keycode key : c.keys)
            pushKey(key);
        pushKey(SDLK_ESCAPE);
        OSD_SimpleSelect list(&screen);
        fillModels(list);
        list.selected = c.start;
        // drawnRow is set together with selected, and both must end on the same row once the keys
        // are handled.
        list.drawnRow = static_cast<uint8_t>(c.start);
        list.show();
        EXPECT_EQ(list.selected, c.want) << "from " << c.start;
        EXPECT_EQ(list.drawnRow, c.want) << "from " << c.start;
        EXPECT_TRUE(highlights(screen, list, c.want)) << "from " << c.start;
    }
}

TEST_F(OsdLittleSelect, ReturnPicksTheHighlightedRowWhoseValueTheOwnerReadsAndEscapeLeavesNone)
{
    pushKeys({SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});
    OSD_SimpleSelect list(&screen);
    fillModels(list);
    list.show();
    EXPECT_TRUE(list.result());
    ASSERT_NE(list.chosen, nullptr);
    // Two Downs from row 0 reach row 2, whose value is 2 and whose text is the third model.
    EXPECT_EQ(static_cast<OSD_IntStringOption*>(list.chosen)->value, 2);
    EXPECT_EQ(list.chosen->text(), "CPC464 Spanish");

    pushKeys({SDLK_DOWN, SDLK_ESCAPE});
    OSD_SimpleSelect left(&screen);
    fillModels(left);
    left.show();
    EXPECT_FALSE(left.result());
    EXPECT_EQ(left.chosen, nullptr);
    // Escape leaves chosen empty but keeps the selection where the Down left it.
    EXPECT_EQ(left.selected, 1);
}

TEST_F(OsdLittleSelect, AnEmptyListIgnoresMovesAndReturn)
{
    // With no rows, every move and Return is ignored; only the Escape closes the window.
    pushKeys({SDLK_DOWN, SDLK_END, SDLK_UP, SDLK_HOME, SDLK_PAGEDOWN, SDLK_RETURN, SDLK_ESCAPE});
    OSD_SimpleSelect list(&screen);
    list.title = "Nothing";
    list.show();
    EXPECT_FALSE(list.result());
    EXPECT_EQ(list.selected, 0);
    EXPECT_EQ(list.chosen, nullptr);
}
