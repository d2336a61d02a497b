// The work form's live totals: while the user types, the service's own
// calculation of the form (POST /api/calculate) fills the totals panel
// (work-totals.js) and each line's total. What the page knows already to
// keep the calculation from giving totals is said in the fields' words
// without asking; a refusal of the service tints the line it names.

import { api } from '../api.js';
import { refusalField } from '../refusals.js';
import { debounce } from '../ui.js';
import { problemOfRefusal } from './work-checks.js';
import { createTotals } from './work-totals.js';

// The quiet time after the last change before the calculation is asked for.
const CALCULATION_DELAY_MS = 180;

// The form's indexes of the service lines that `problems` point at.
const linesOf = (problems) => new Set(problems.filter((found) => found.field === 'items').map((found) => found.line));

/**
 * Makes the totals over the form's `lines` (work-form-lines.js).
 * `blockers()` gives the page's problems that keep the calculation from
 * giving totals, `preview()` the request to price with its sent lines
 * (as lines.request() gives them), `isMarked(control)` whether a control
 * shows a problem, and `isCurrent()` whether the form is still shown.
 * Returns { list, status, recalculate(), soon(), cancel(), show(calculation) }:
 * `list` and `status` are the panel's nodes; soon() recalculates after the
 * quiet time, cancel() drops a recalculation due; show() fills the panel
 * from a stored or saved calculation.
 */
export function createLiveTotals({ lines, blockers, preview, isMarked, isCurrent = () => true }) {
  const panel = createTotals();
  let sequence = 0;   // only the answer of the latest request is shown

  function noTotals(message) {
    panel.show(null);
    lines.clearTotals();
    panel.refuse(message);
  }

  async function recalculate() {
    const mine = ++sequence;
    const blocking = blockers();
    if (blocking.length) {
      noTotals(`Summas vēl nevar aprēķināt. ${blocking.map((found) => found.summary).join(' ')}`);
      lines.tint(linesOf(blocking.filter((found) => found.kind === 'wrong')), isMarked);
      return;
    }
    const { request, sentRows, sentLines, sentExpenses } = preview();
    const current = () => mine === sequence && isCurrent();
    let answer;
    try {
      answer = await api.post('/api/calculate', request);
    } catch (err) {
      if (!current()) return;
      noTotals(err.message);
      const found = problemOfRefusal(await refusalField(err.serverText), err.serverText, { sentLines, sentExpenses });
      if (current()) lines.tint(linesOf(found ? [found] : []), isMarked);
      return;
    }
    if (!current()) return;
    panel.accept();
    lines.tint(new Set(), isMarked);
    panel.show(answer.calculation);
    lines.showTotals(sentRows, answer.items);
  }

  const soon = debounce(recalculate, CALCULATION_DELAY_MS);
  return {
    list: panel.list,
    status: panel.status,
    recalculate,
    soon,
    cancel: soon.cancel,
    show: (calculation) => panel.show(calculation),
  };
}
