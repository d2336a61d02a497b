// What an import drops besides replacing the records: an export document of
// an older version has no tables of the customer's document. The service
// then keeps the customer register but empties the links that named the
// replaced objects and records (an object's customers, a record's customer,
// the signatures). The page reads the document's table names itself, since
// the import's answer says nothing of them.

const LINKS = [
  ['customer_objects', 'objektu piesaistes klientiem'],
  ['work_customers', 'darbu klienti'],
  ['signatures', 'paraksti'],
];

/** The Latvian names of the links an import of `bytes` (an ArrayBuffer) drops; [] for a document that holds them, or that is no document. */
export function droppedLinks(bytes) {
  let document;
  try {
    document = JSON.parse(new TextDecoder().decode(bytes).replace(/^\uFEFF/, ''));
  } catch {
    return [];
  }
  const tables = document && typeof document === 'object' ? document.tables : null;
  if (!tables || typeof tables !== 'object' || Array.isArray(tables)) return [];
  return LINKS.filter(([table]) => !Array.isArray(tables[table])).map(([, name]) => name);
}

/** The sentence that tells of the dropped links, before ("will") or after the import. */
export function droppedLinksText(names, { done = false } = {}) {
  if (!names.length) return '';
  const list = names.join(', ');
  return done
    ? `Fails bija no vecākas KORVO versijas bez klientu datiem: klientu reģistrs saglabāts, bet šie aizstāto ierakstu dati dzēsti: ${list}.`
    : `Fails ir no vecākas KORVO versijas bez klientu datiem: klientu reģistrs paliks, bet šie aizstāto ierakstu dati netiks saglabāti: ${list}.`;
}
