// xterm.js (its headless build) as a terminal the checker can read, with the same lines
// as vterm_driver.c: "O <hex>" in, "S" for the screen; "R <hex>" (what the terminal
// sends back) and "D <json>" out. NODE_PATH names where @xterm/headless is installed.
'use strict';
const { Terminal } = require('@xterm/headless');
const readline = require('readline');

const ROWS = 25;
const COLS = 80;
const term = new Terminal({ rows: ROWS, cols: COLS, allowProposedApi: true, scrollback: 0 });

function send(kind, text) {
  process.stdout.write(kind + ' ' + text + '\n');
}

term.onData((d) => send('R', Buffer.from(d, 'utf8').toString('hex')));
term.onBinary((d) => send('R', Buffer.from(d, 'latin1').toString('hex')));

function colour(cell, fg) {
  if (fg ? cell.isFgDefault() : cell.isBgDefault()) return 'd';
  const value = fg ? cell.getFgColor() : cell.getBgColor();
  if (fg ? cell.isFgRGB() : cell.isBgRGB()) return 'r:' + value.toString(16).padStart(6, '0');
  return 'i:' + value;
}

function dump() {
  const buffer = term.buffer.active;
  const rows = [];
  const cell = buffer.getNullCell();
  for (let y = 0; y < ROWS; y++) {
    const line = buffer.getLine(buffer.viewportY + y);
    const row = [];
    for (let x = 0; x < COLS; x++) {
      line.getCell(x, cell);
      const attrs = (cell.isBold() ? 'b' : '') + (cell.isBlink() ? 'k' : '') +
        (cell.isInverse() ? 'r' : '') + (cell.isUnderline() ? 'u' : '') +
        (cell.isItalic() ? 'i' : '') + (cell.isInvisible() ? 'c' : '') +
        (cell.isDim() ? 'f' : '') + (cell.isStrikethrough && cell.isStrikethrough() ? 's' : '');
      row.push([cell.getChars(), colour(cell, true), colour(cell, false), attrs]);
    }
    rows.push(row);
  }
  const core = term._core;
  const hidden = core && core.coreService ? core.coreService.isCursorHidden : false;
  send('D', JSON.stringify({
    rows, cursor: [buffer.cursorY + 1, buffer.cursorX + 1], visible: hidden ? 0 : 1,
    keypad: term.modes.applicationKeypadMode ? 1 : 0,
  }));
}

let chain = Promise.resolve();
const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  if (line.startsWith('O ')) {
    const data = Buffer.from(line.slice(2), 'hex');
    chain = chain.then(() => new Promise((done) => term.write(data, done)));
  } else if (line === 'S') {
    chain = chain.then(dump);
  }
});
lines.on('close', () => chain.then(() => process.exit(0)));
