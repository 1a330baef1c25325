// Window stacking and direct screen output.
//
// Shown windows lie on levels 1 (front) to 254; the backdrop, a full-screen window captured
// from the screen, lies on level 255 and a second time just behind the deepest ordinary level.
// The owner map holds, for every screen cell, the id of the window visible there: showing a
// window paints the levels into the map and copies the cells the window owns; hiding it
// repaints the map and copies each uncovered cell from the window that owns it now. Nothing
// else is redrawn. All output goes straight into the text page (display_info.video_memory).
#pragma once

#include <cstdint>

#include "ui/window.h"

constexpr int owner_rows = 50;
constexpr int owner_cols = 132;

int16_t win_show(Window* w, int16_t column, int16_t row, int16_t level);  // 0, or -1 if shown
int16_t win_hide(Window* w);                                              // 0, or -1 if hidden
void win_draw(Window* w);
void win_draw_row(Window* w, int16_t row);
void win_draw_cell(Window* w, int16_t column, int16_t row);
int16_t win_backdrop(uint16_t columns, uint16_t rows);  // id, or win_create's failure

void scr_fill(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t fg, int16_t bg, int16_t character);
void scr_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t a, int16_t b, int16_t fg, int16_t bg);

// The stacking state, for the window code and for tests.
extern Window* level_table[256];
extern uint16_t deepest_level;
uint8_t owner_at(int x, int y);
bool stack_is_backdrop(const Window* w);
void stack_forget_backdrop(Window* w);  // out of the level table, nothing redrawn
