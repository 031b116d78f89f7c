// Drives the review workbench in headless Chromium as a reviewer would and prints what it saw as JSON.
// Arguments: the playwright-core package directory, the Chromium program, the workbench address (ending in
// "/"), the model to review, and a directory for screenshots. It posts nothing but through the pages.
'use strict';
const path = require('path');
const { runInChromium } = require('./chromium_run');

const [playwrightDir, chromiumPath, base, model, shotsDir] = process.argv.slice(2);

async function rows(page) {
  return page.$$eval('#models tbody tr[data-model]', (trs) =>
    trs.map((tr) => ({
      model: tr.dataset.model,
      confidence: tr.querySelector('.confidence').innerText.trim(),
      risk: tr.querySelector('.risk').innerText.trim(),
      recon: tr.querySelector('.recon').innerText.trim(),
      review: tr.querySelector('.review').innerText.trim(),
    })));
}

// The label and number of each line of a summary panel.
async function counts(page, panel) {
  return page.$$eval(`${panel} li`, (lis) => Object.fromEntries(lis.map((li) => {
    const [label, value] = li.querySelectorAll(':scope > span');
    return [label.innerText.trim(), Number(value.innerText.trim())];
  })));
}

// Submits the first form of the page and gives the status of the answer to its POST.
async function submitStatus(page) {
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.request().method() === 'POST', { timeout: 30000 }),
    page.evaluate(() => document.querySelector('form').submit()),
  ]);
  return response.status();
}

runInChromium(playwrightDir, chromiumPath, async (page) => {
  const result = {};
  await page.goto(base);
  result.dashboard = await rows(page);
  result.risk_counts = await counts(page, '#risk-summary');
  result.recon_counts = await counts(page, '#recon-summary');
  await page.screenshot({ path: path.join(shotsDir, 'dashboard.png'), fullPage: true });

  // The model's page, reached by its link.
  await Promise.all([page.waitForURL(/\/mapping\//), page.click(`#models tr[data-model="${model}"] a`)]);
  result.mapping = {
    url: page.url(),
    title: (await page.innerText('#model-name')).trim(),
    keywords: await page.locator('#sql .sql-keyword').count(),
    jinja: await page.locator('#sql .sql-jinja').count(),
    comments: await page.locator('#sql .sql-comment').count(),
    decisions: await page.locator('article.decision').count(),
    recon: (await page.innerText('.facts .recon')).trim(),
  };
  await page.screenshot({ path: path.join(shotsDir, 'mapping.png'), fullPage: true });

  // A decision recorded through the form lands on the dashboard.
  await page.fill('input[name=reviewer]', 'Rita Reviewer');
  await page.selectOption('select[name=action]', 'changes_requested');
  await page.fill('textarea[name=notes]', 'Check the tolerance \u2014 d\u00e9j\u00e0 vu\nsecond line');
  await Promise.all([page.waitForURL(base), page.click('form.approve button[type=submit]')]);
  result.after = (await rows(page)).find((r) => r.model === model);

  // A body past the limit, sent from the model's own page: its answer tells the limit and leads back.
  await page.goto(result.mapping.url);
  await page.fill('input[name=reviewer]', 'Rita Reviewer');
  await page.evaluate(() => {
    const notes = document.querySelector('textarea[name=notes]');
    notes.removeAttribute('maxlength');
    notes.value = 'x'.repeat(200 * 1024);
  });
  result.oversized = await submitStatus(page);
  await page.waitForURL(`${base}approve`);
  result.oversized_text = (await page.innerText('body')).trim();
  await Promise.all([page.waitForURL(result.mapping.url), page.click('a')]);
  result.oversized_back = page.url();

  // A page of another site that posts an approval: answered inside the browser, never sent anywhere.
  await page.route('http://attacker.test/**', (route) => route.fulfill({
    contentType: 'text/html',
    body: `<form method="post" action="${base}approve"><input name="mapping" value="${model}">` +
      '<input name="action" value="approved"></form>',
  }));
  await page.goto('http://attacker.test/');
  result.cross_origin = await submitStatus(page);
  return result;
});
