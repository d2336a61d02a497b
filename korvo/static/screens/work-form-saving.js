// Saving the work form: the record's identity (its id, document ID and the
// revision the form was made from), the save and close buttons, the request
// (POST /api/works, or PUT /api/works/<id> with the revision), the answer
// and the refusals. A record saved meanwhile elsewhere is not overwritten
// unasked: the user reloads it, or saves this form over it.

import { h, replaceChildren } from '/shared/office-text.js';
import { confirmDialog } from '/shared/office-dialog.js';
import { api } from '../api.js';
import { refusalField } from '../refusals.js';
import { button, setTitle } from '../ui.js';
import { problemOfRefusal } from './work-checks.js';

/**
 * Makes the saving part of a form for a new record, a change of `editing`
 * or a copy of `copyOf` (stored records, or null). The form gives:
 * prepare() (async: true when the form may be sent, after its checks and
 * questions), request() (the record's request with sentLines and
 * sentExpenses, as lines.request() counts them), storeCustomer(id) (the
 * record's customer after the record; "" or a refusal's message),
 * isClean() and markClean() (the unsaved-changes mark), onSaved(answer),
 * showRefusal(problem) (a refusal at its field; false when it has none),
 * messageReplaced() (the message area shows the outcome now) and
 * afterAttempt() (after every try, saved or not).
 * Returns { docInfo, actions, save(), id() }.
 */
export function createSaving({ ctx, messages, editing = null, copyOf = null, prepare, request, storeCustomer, isClean, markClean, onSaved, showRefusal, messageReplaced, afterAttempt }) {
  let currentId = editing ? editing.id : null;
  let documentId = editing ? editing.document_id : '';
  let revision = editing ? editing.revision : 0;
  let saving = false;

  const docInfo = h('div', { class: 'doc-info', id: 'doc-info' });
  function showDocInfo() {
    replaceChildren(docInfo);
    if (!currentId) {
      docInfo.append(h('span', { class: 'muted', text: copyOf
        ? `Kopija no ${copyOf.document_id}: jaunais dokumenta ID tiks piešķirts saglabājot.`
        : 'Jauns ieraksts: dokumenta ID tiks piešķirts saglabājot.' }));
      return;
    }
    docInfo.append(h('span', { class: 'doc-id mono', id: 'doc-id', text: documentId }),
      h('span', { class: 'badge', id: 'doc-revision', text: `versija ${revision}` }));
  }

  function showSaved() {
    messages.show(`Saglabāts: ${documentId}, versija ${revision}.`, 'ok',
      h('div', { class: 'notice-actions' },
        button('Skatīt dokumentu', { iconName: 'eye', kind: 'small', onClick: () => ctx.navigate(`darbs/${currentId}`), attrs: { id: 'open-document' } }),
        button('Jauns darbs', { iconName: 'plus', kind: 'small', onClick: () => ctx.navigate('jauns') })));
  }

  // The revision stored now: the refusal's own number, or the record's.
  async function storedRevision(found) {
    if (found.n !== null) return found.n;
    return (await api.get(`/api/works/${currentId}`)).revision;
  }

  // Someone saved this record since it was opened here: reload theirs, or save ours over it.
  function showConflict(message, found) {
    messages.show(message, 'warn', h('div', { class: 'notice-actions' },
      button('Pārlādēt jaunāko versiju', {
        iconName: 'refresh', kind: 'small', attrs: { id: 'conflict-reload' },
        onClick: async () => {
          const yes = isClean() || await confirmDialog({
            title: 'Pārlādēt jaunāko versiju?',
            message: 'Tavas šajā formā veiktās izmaiņas zudīs, un forma rādīs ierakstu tādu, kāds tas saglabāts tagad.',
            confirmText: 'Pārlādēt', cancelText: 'Palikt', danger: true,
          });
          if (!yes) return;
          markClean();
          ctx.navigate(`labot/${currentId}`);
        },
      }),
      button('Saglabāt manu versiju', {
        iconName: 'save', kind: 'small', attrs: { id: 'conflict-overwrite' },
        onClick: async () => {
          try {
            revision = await storedRevision(found);
          } catch (err) {
            messages.show(err.message, 'error');
            return undefined;
          }
          return save();
        },
      })));
  }

  async function refused(err, sent) {
    const found = await refusalField(err.serverText);
    if (err.status === 409 && found?.field === 'base_revision') {
      showConflict(err.message, found);
    } else {
      showRefusal(problemOfRefusal(found, err.serverText, sent));
      messages.show(err.message, 'error');
    }
    messageReplaced();
  }

  async function save() {
    if (saving) return;
    if (!(await prepare())) return;
    saving = true;
    saveButton.disabled = true;
    const { request: body, sentLines, sentExpenses } = request();
    if (currentId) body.base_revision = revision;
    try {
      const answer = currentId
        ? await api.put(`/api/works/${currentId}`, body)
        : await api.post('/api/works', body);
      const created = !currentId;
      const customerRefusal = await storeCustomer(answer.id);
      currentId = answer.id;
      documentId = answer.document_id;
      revision = answer.revision ?? 1;
      onSaved(answer);
      showDocInfo();
      copyButton.hidden = false;
      if (created) {
        ctx.setAddress(`labot/${currentId}`);
        setTitle('Labot darbu');
      }
      showSaved();
      if (customerRefusal) messages.show(`Darbs saglabāts (${documentId}), bet klientu neizdevās norādīt: ${customerRefusal}`, 'warn');
    } catch (err) {
      await refused(err, { sentLines, sentExpenses });
    } finally {
      saving = false;
      saveButton.disabled = false;
    }
    afterAttempt();
  }

  const saveButton = button('Saglabāt', { iconName: 'save', kind: 'primary', onClick: save, attrs: { id: 'save-work', title: 'Saglabāt (Ctrl+S)' } });
  const closeButton = button('Aizvērt', {
    iconName: 'back', title: 'Uz dokumentu, ja darbs saglabāts, citādi uz sarakstu',
    onClick: () => ctx.navigate(currentId ? `darbs/${currentId}` : 'darbi'),
  });
  const copyButton = button('Kopēt kā jaunu', {
    iconName: 'plus', title: 'Jauns darbs ar šī darba adresi, darbiniekiem un rindām',
    onClick: () => ctx.navigate(`kopija/${currentId}`), attrs: { id: 'copy-work' },
  });
  copyButton.hidden = !currentId;
  showDocInfo();

  return {
    docInfo,
    actions: h('div', { class: 'side-actions' }, saveButton, closeButton, copyButton),
    save,
    id: () => currentId,
  };
}
