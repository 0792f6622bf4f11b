/*
 * Supplies the expected content of both instruction pages as lists of positioned, coloured texts
 * for ScreenShows. Each page function starts from the title bar and appends its body and key
 * prompt. The wording is spelled out here and not taken from the program, so a change to a page's
 * text has to be made in both places.
 */
#pragma once

#include <string>
#include <vector>

#include "screens/screen_check.hpp"

namespace velmaris::testing {

// The two instruction pages as they must stand, cell by cell; every cell
// not listed is blank on blue.
inline std::vector<TextAt> TitleBar(const char* title) {
  // The bar has background 4, so its empty rows 1 and 3 must be listed as 80 written blanks;
  // unlisted cells are expected on the page's own background. The title brings its own padding up
  // to column 80, as nothing here fills the row.
  return {{1, 1, std::string(80, ' '), 15, 4}, {2, 1, title, 15, 4}, {3, 1, std::string(80, ' '), 15, 4}};
}

inline std::vector<TextAt> ExpectedPageOne() {
  std::vector<TextAt> texts =
      TitleBar(" VELMARIS V 1.11 Instruction:                                       Page 1 of 2 ");
  // Rows left out, such as 8 and 11, are thereby required to be blank. The prompt's length also
  // matters: its 37 characters from column 1 leave the cursor in column 38, which the page tests
  // check.
  const std::vector<TextAt> body = {
      {4, 1, " A worldwide beacons - network set up by the NCDXF.  On 14 MHz, 18 MHz,", 14, 1},
      {5, 1, " 21 MHz, 24 MHz and 28 MHz are pursued respectively up to 18 beacons.  On", 14, 1},
      {6, 1, " each band the beacons will send within three minutes for respectively 10", 14, 1},
      {7, 1, " seconds.", 14, 1},
      {9, 1, " The beacons send on the individual bands successively.  After the call sign", 14, 1},
      {10, 1, " four dashs are sent still, which decreases in 10 dB steps.", 14, 1},
      {12, 1, " VELMARIS shows for the chosen band the beacon sending in the moment.", 14, 1},
      {13, 1, " Change the bands with the keys 1-5.", 14, 1},
      {15, 1, " Please put before program  start the system - clock of the computer on the", 14, 1},
      {16, 1, " exact local time or UTC!  You can set also the time at main menu or with the", 14, 1},
      {17, 1, " <+> or <-> keys (seconds) in beacon monitor menu.", 14, 1},
      {19, 1, " The ASCII - format - file  VELMARIS.CFG belongs to the program.  Here are", 14, 1},
      {20, 1, " the beacons stored with call sign and country.  Per beacon is determined,", 14, 1},
      {21, 1, " on which bands it is active.  If this file should be missing or be no more", 14, 1},
      {22, 1, " actual, it can be created or processed with an ASCII - Editor.", 14, 1},
      {24, 1, " .......continue with any key........", 7, 1},
  };
  // The order of the texts has no effect as long as none overlap; where two did, ScreenShows would
  // keep the later one.
  texts.insert(texts.end(), body.begin(), body.end());
  return texts;
}

inline std::vector<TextAt> ExpectedPageTwo() {
  std::vector<TextAt> texts =
      TitleBar(" VELMARIS V 1.11 Instruction:                                       Page 2 of 2 ");
  // Blanks inside a text count as written cells, so the indent of row 19 is checked for its
  // foreground colour too. Row 20 alone in this body uses foreground 15. The prompt's 42
  // characters leave the cursor in column 43.
  const std::vector<TextAt> body = {
      {4, 1, " This file (VELMARIS.CFG) must have following format:", 14, 1},
      {5, 1, " 19 lines with 40 signs.  Each line begins and ends with a quotation mark", 14, 1},
      // clang-format off
      {6, 1, " (don\xEF" "t forget)! Fill each line with Empty - signs up to position 40!", 14, 1},
      // clang-format on
      {8, 1, " 2 example lines of 18 lines:", 14, 1},
      {9, 1, " yynyy United of nation 4U1UN", 14, 1},
      {10, 1, " yyyyy Canada VE8AT", 14, 1},
      {12, 1, " (y=yes or actively. n=no or inactive.  The five letters at the beginning of", 14, 1},
      {13, 1, " the line are responsible for 14 MHz, 18 MHz, 21 MHz, 24 MHz, 28 MHz.)", 14, 1},
      {15, 1, " In line 19 is noted the data version:", 14, 1},
      {16, 1, " VELMARIS Data version 03.23.98 VLM", 14, 1},
      {19, 1, "                 Internet    VELMARIS project: releases and data/velmaris.cfg", 14, 1},
      {20, 1, " VELMARIS V 1.11 - time slot monitor for the NCDXF/IARU beacons, free to use", 15, 1},
      {22, 1, " Actually beacon data sheet NCDXF:  Internet https://www.ncdxf.org/beacon/", 14, 1},
      {24, 1, " ........ Back to menu ...... with any key", 7, 1},
  };
  texts.insert(texts.end(), body.begin(), body.end());
  return texts;
}

}  // namespace velmaris::testing
