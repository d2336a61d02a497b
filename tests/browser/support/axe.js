// Accessibility checks with axe-core (the engine @axe-core/playwright
// ships): the engine is put into a page once, since the interface changes
// screens without loading the page again, and each check asks for the
// violations alone, which keeps a check of a screen well under a second.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

/**
 * The serious and critical violations axe-core finds in the page (or within
 * the element `include` selects), as lines "<where>: <rule> (<impact>) <targets>".
 */
export async function axeProblems(page, where, include = null) {
  // Evaluated through the devtools protocol: the page's own policy allows
  // no inline script tags.
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate((selector) => window.axe
    .run(selector ? document.querySelector(selector) : document, { resultTypes: ['violations'] })
    .then((result) => result.violations.map((v) => ({ id: v.id, impact: v.impact, targets: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }))), include);
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${where}: ${v.id} (${v.impact}) ${v.targets.join(', ')}`);
}
