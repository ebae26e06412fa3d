// Save as PDF: the back end renders the open message from the same sanitised
// HTML the reading pane shows; the page only asks where to put the file.
'use strict';

var PDF_SUBJECT_CHARS = 60;
var COULD_NOT_SAVE_PDF = 'Could not save the PDF';

function twoDigits(n) {
  return (n < 10 ? '0' : '') + n;
}

// "{local date} {subject}.pdf": the subject keeps letters, digits, spaces and
// dashes only, so the name is valid on every file system.
function pdfFileName(envelope) {
  var seconds = envelope && envelope.date ? envelope.date : Math.floor(Date.now() / 1000);
  var day = localDate(seconds);
  var date = day.getFullYear() + '-' + twoDigits(day.getMonth() + 1) + '-' + twoDigits(day.getDate());
  var subject = String((envelope && envelope.subject) || '')
    .replace(/[^\p{L}\p{Nd} -]/gu, ' ')
    .replace(/\s+/g, ' ');
  subject = Array.from(subject).slice(0, PDF_SUBJECT_CHARS).join('').trim();
  return subject === '' ? date + '.pdf' : date + ' ' + subject + '.pdf';
}

// The save picker first and at once, then the back end's work with the status
// bar busy; the status bar is back on "Ready" whatever happens.
async function savePdfAs(suggested, render) {
  try {
    var path = await pickSavePath('Save as PDF', suggested, 'PDF', 'pdf');
    if (path === null) return;
    showBusyStatus('Saving as PDF…', true);
    var written = await render(path);
    showBusyStatus('Ready', false);
    savedToast(written);
  } catch (failure) {
    showBusyStatus('Ready', false);
    // call() has already turned a failure without words into its generic text.
    var text = errText(failure, COULD_NOT_SAVE_PDF);
    toast(text === SOMETHING_WENT_WRONG ? COULD_NOT_SAVE_PDF : text, 'error');
  }
}

async function exportAsPdf() {
  var msg = state.selected;
  if (!msg) {
    toast('Open a message first', 'error');
    return;
  }
  if (state.archivedMessage) {
    exportOpenArchivedPdf();
    return;
  }
  if (!msg.account_id) {
    toast("This message can't be exported — reopen it and try again", 'error');
    return;
  }
  await savePdfAs(pdfFileName(msg), function (path) {
    return call('export_pdf', { accountId: msg.account_id, folder: msg.folder, uid: msg.uid, path: path }, { quiet: true });
  });
}
