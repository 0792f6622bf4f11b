/*
 * Shows two fixed pages of help, one after the other. Each page is a constant made of a title,
 * body lines with their own colours and a prompt, and one routine draws them both on a fixed grid
 * of rows. Control passes to the second page when WaitForKey returns from the first, and the only
 * state touched outside the screen is program.lastKey.
 */
#include "screens/instructions.hpp"

#include <span>
#include <string>
#include <string_view>

#include "screen_base/colour_pairs.hpp"
#include "screen_base/shared_texts.hpp"
#include "screen_base/wait_for_key.hpp"

namespace velmaris {

namespace {

// Set before the screen is cleared; the title bar, body and prompt then each switch to their own
// colours.
constexpr ColourPair kPageColours = kBrightWhiteOnBlue;  // the clear
constexpr ColourPair kTitleBarColours = kBrightWhiteOnRed;
constexpr ColourPair kBodyColours = kYellowOnBlue;
constexpr ColourPair kCreditColours = kBrightWhiteOnBlue;
constexpr ColourPair kPromptColours = kLightGreyOnBlue;

// One row of a page body, from row 4 down; an empty text leaves its row blank.
struct BodyLine {
  // A view of a string literal, which lives as long as the program, so the tables own no text and
  // need no copying.
  std::string_view text;
  // Lines that name no colours take the body's; the credit line on page 2 is the one that sets its
  // own.
  ColourPair colours = kBodyColours;
};

struct Page {
  std::string_view title;
  // Twenty lines fill these rows exactly. A twenty-first would land on row 24, where the prompt is
  // then written over it, so a line added to a full page must replace another, such as a blank
  // one.
  std::span<const BodyLine> body;  // rows 4 to 23
  std::string_view prompt;         // row 24
};

// The texts are code page 850 bytes: 0xEF is the acute accent.
const BodyLine kPageOneBody[] = {
    {" A worldwide beacons - network set up by the NCDXF.  On 14 MHz, 18 MHz,"},
    {" 21 MHz, 24 MHz and 28 MHz are pursued respectively up to 18 beacons.  On"},
    {" each band the beacons will send within three minutes for respectively 10"},
    {" seconds."},
    {""},
    {" The beacons send on the individual bands successively.  After the call sign"},
    {" four dashs are sent still, which decreases in 10 dB steps."},
    {""},
    {" VELMARIS shows for the chosen band the beacon sending in the moment."},
    {" Change the bands with the keys 1-5."},
    {""},
    {" Please put before program  start the system - clock of the computer on the"},
    {" exact local time or UTC!  You can set also the time at main menu or with the"},
    {" <+> or <-> keys (seconds) in beacon monitor menu."},
    {""},
    {" The ASCII - format - file  VELMARIS.CFG belongs to the program.  Here are"},
    {" the beacons stored with call sign and country.  Per beacon is determined,"},
    {" on which bands it is active.  If this file should be missing or be no more"},
    {" actual, it can be created or processed with an ASCII - Editor."},
    {""},
};

const Page kPageOne{
    " VELMARIS V 1.11 Instruction:                                       Page 1 of 2 ",
    kPageOneBody,
    " .......continue with any key........",
};

const BodyLine kPageTwoBody[] = {
    {" This file (VELMARIS.CFG) must have following format:"},
    {" 19 lines with 40 signs.  Each line begins and ends with a quotation mark"},
    {" (don\xEF"
     "t forget)! Fill each line with Empty - signs up to position 40!"},
    {""},
    {" 2 example lines of 18 lines:"},
    {" yynyy United of nation 4U1UN"},
    {" yyyyy Canada VE8AT"},
    {""},
    {" (y=yes or actively. n=no or inactive.  The five letters at the beginning of"},
    {" the line are responsible for 14 MHz, 18 MHz, 21 MHz, 24 MHz, 28 MHz.)"},
    {""},
    {" In line 19 is noted the data version:"},
    {" VELMARIS Data version 03.23.98 VLM"},
    {""},
    {""},
    {"                 Internet    VELMARIS project: releases and data/velmaris.cfg"},
    {" VELMARIS V 1.11 - time slot monitor for the NCDXF/IARU beacons, free to use", kCreditColours},
    {""},
    {" Actually beacon data sheet NCDXF:  Internet https://www.ncdxf.org/beacon/"},
    {""},
};

const Page kPageTwo{
    " VELMARIS V 1.11 Instruction:                                       Page 2 of 2 ",
    kPageTwoBody,
    " ........ Back to menu ...... with any key",
};

void ShowPage(ProgramContext& program, const Page& page) {
  Services& io = program.io;
  UseColours(io, kPageColours);
  io.ClearScreen();

  UseColours(io, kTitleBarColours);
  // Rows 1 and 3 are blank rows in the title's colours, so the title on row 2 stands in a bar
  // three rows high.
  io.MoveCursor(1, 1);
  io.WriteText(kBlankRow);
  io.MoveCursor(2, 1);
  io.WriteText(page.title);
  io.MoveCursor(3, 1);
  io.WriteText(kBlankRow);

  // The body runs on from row 4, where the title bar left the cursor.
  for (const BodyLine& line : page.body) {
    // Set anew for each line, so that a line with colours of its own does not pass them on to the
    // next.
    UseColours(io, line.colours);
    io.WriteText(line.text);
    io.EndLine();
  }

  // No line end after the prompt: row 25 stays empty and nothing scrolls.
  UseColours(io, kPromptColours);
  // An absolute position keeps the prompt on row 24 even when a body has fewer than twenty lines.
  io.MoveCursor(24, 1);
  io.WriteText(page.prompt);
  WaitForKey(program);
}

}  // namespace

// WaitForKey takes queued keys first, so two keys typed ahead pass both pages at once. Afterwards
// program.lastKey holds the key that left page 2.
void ShowInstructions(ProgramContext& program) {
  ShowPage(program, kPageOne);
  ShowPage(program, kPageTwo);
}

}  // namespace velmaris
