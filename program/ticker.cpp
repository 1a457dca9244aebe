/*
 * A periodic tick asks the describer for text and draws it over the previous line, whose width is
 * kept in line for clearing.
 */
#include "program/ticker.h"

#include "platform/signals.h"
#include "platform/streams.h"

namespace kelva {

namespace {

volatile int ticks = 0;
describer current = nullptr;
statusline line{};

void clearline() {
  clear(line);
  writeerr(bytes(line));
}

void tick() {
  ticks = ticks + 1;
  statustext t{};
  current(t, ticks);
  if (t.length == 0) {
    return;
  }
  show(line, t);
  writeerr(bytes(line));
}

}  // namespace

void startstatus(describer describe) {
  current = describe;
  ticks = 0;
  onterminate(clearline);
  fitterminal(line);
  startticker(tick, TICK_MS);
}

void stopstatus() {
  // The ticker stops first, since a later tick would draw the line again.
  stopticker();
  clearline();
}

void statusabove(std::string_view text) {
  clearline();
  writeerr(text);
}

}  // namespace kelva
