// The work form's problems at their fields: which of the page's findings
// are shown while the user types (only values given wrongly in fields the
// user has left; after a save was tried, every one), the refusals of the
// service at the field they name, and the list of problems in the form's
// message area.

import { h } from '/shared/office-text.js';
import { clearFieldError, setFieldError } from '/shared/office-fields.js';

/**
 * Makes the display over the message area `messages`. `controlOf(problem)`
 * gives the control a problem (work-checks.js) is shown at, or null.
 * Returns the display; see the methods below.
 */
export function createProblemDisplay({ messages, controlOf }) {
  const marked = new Set();     // controls that show a problem
  const touched = new Set();    // controls the user has left after a change
  let saveTried = false;        // after a save was tried, every problem is shown
  let summaryShown = false;     // the message area holds the list of problems

  function unmark(control) {
    clearFieldError(control);
    marked.delete(control);
  }

  function showSummary(shown) {
    if (!shown.length) {
      if (summaryShown) messages.clear();
      summaryShown = false;
      return;
    }
    if (shown.length === 1) messages.show(shown[0].summary, 'error');
    else {
      messages.show(`Saglabāt vēl nevar: jālabo ${shown.length} atzīmētie lauki.`, 'error',
        h('ul', { class: 'problem-list' }, shown.map((found) => h('li', { text: found.summary }))));
    }
    summaryShown = true;
  }

  return {
    unmark,
    isMarked: (control) => marked.has(control),

    /** The user left `control` after a change: its wrong value is shown from now on. */
    touch(control) {
      touched.add(control);
    },

    /** True when a change of the form may change what is shown. */
    isWatching: () => marked.size > 0 || touched.size > 0 || saveTried,

    /** A save is tried: every problem is shown from now on, the list of them too. */
    beginSave() {
      saveTried = true;
    },

    /** The form was saved: problems are shown as at the start again. */
    saved() {
      saveTried = false;
      summaryShown = false;
    },

    /** The message area shows something else now. */
    messageReplaced() {
      summaryShown = false;
    },

    /**
     * Shows what is due of `problems` (the page's findings, in the form's
     * order) at their fields and clears a field whose problem is gone.
     * After a save was tried, the list of the shown problems too.
     */
    show(problems) {
      const due = new Map();
      for (const found of problems) {
        const control = controlOf(found);
        if (!control || due.has(control)) continue;
        if (saveTried || marked.has(control) || (found.kind === 'wrong' && touched.has(control))) due.set(control, found);
      }
      for (const control of [...marked]) if (!due.has(control)) unmark(control);
      for (const [control, found] of due) {
        setFieldError(control, found.message);
        marked.add(control);
      }
      if (saveTried) showSummary([...due.values()]);
    },

    /** Shows a refusal of the service at its field; true when the problem has a control. */
    showRefusal(found) {
      const control = found ? controlOf(found) : null;
      if (!control) return false;
      setFieldError(control, found.message);
      marked.add(control);
      return true;
    },

    /** Gives the control of `found` the focus, its text selected. */
    focus(found) {
      const control = found ? controlOf(found) : null;
      if (!control) return;
      control.focus();
      if (typeof control.select === 'function' && control.value) control.select();
    },
  };
}
