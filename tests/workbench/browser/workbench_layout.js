// Lays out workbench pages in headless Chromium in a window 1,400 px wide, takes a full-page screenshot of
// each and prints, as JSON, what a reader would notice: anything wider than the window, the attribute-name
// cells of "Original logic" narrower than a word they hold, and badges that stick out of their panel.
// Arguments: the playwright-core package directory, the Chromium program, a directory for screenshots, then
// one "<name>=<address>" per page.
'use strict';
const path = require('path');
const { runInChromium } = require('./chromium_run');

const [playwrightDir, chromiumPath, shotsDir, ...pages] = process.argv.slice(2);

function measure() {
  const width = window.innerWidth;
  const wider = [];
  for (const element of document.querySelectorAll('body *')) {
    const box = element.getBoundingClientRect();
    if (box.right > width + 0.5 && wider.length < 5)
      wider.push(`${element.tagName.toLowerCase()}.${element.className} reaches ${Math.round(box.right)} px`);
  }
  // Each word of an attribute-name cell, laid out alone in the cell's own font, against the cell's width.
  const narrow = [];
  const nameCells = document.querySelectorAll('.decision table td:first-child');
  for (const cell of nameCells) {
    const style = getComputedStyle(cell);
    const room = cell.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const probe = document.createElement('span');
    probe.style.whiteSpace = 'pre';
    probe.style.position = 'absolute';
    probe.style.visibility = 'hidden';
    cell.appendChild(probe);
    for (const word of cell.textContent.split(/\s+/).filter(Boolean)) {
      probe.textContent = word;
      const needed = probe.getBoundingClientRect().width;
      if (needed > room + 0.5 && narrow.length < 5)
        narrow.push(`"${word}" needs ${Math.round(needed)} px in a cell of ${Math.round(room)} px`);
    }
    probe.remove();
  }
  const outside = [];
  const panelBadges = document.querySelectorAll('.panel .badge');
  for (const badge of panelBadges) {
    const panel = badge.closest('.panel').getBoundingClientRect();
    const box = badge.getBoundingClientRect();
    if (box.left < panel.left - 0.5 || box.right > panel.right + 0.5)
      outside.push(`"${badge.textContent}" spans ${Math.round(box.left)}-${Math.round(box.right)} px in a ` +
        `panel of ${Math.round(panel.left)}-${Math.round(panel.right)} px`);
  }
  return {
    window_width: width,
    page_width: document.documentElement.scrollWidth,
    page_height: document.documentElement.scrollHeight,
    wider,
    name_cells: nameCells.length,
    narrow,
    panel_badges: panelBadges.length,
    outside,
  };
}

runInChromium(playwrightDir, chromiumPath, async (page) => {
  const result = {};
  for (const entry of pages) {
    const [name, url] = [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)];
    const response = await page.goto(url);
    result[name] = { status: response.status(), ...await page.evaluate(measure) };
    await page.screenshot({ path: path.join(shotsDir, `${name}.png`), fullPage: true });
  }
  return result;
});
