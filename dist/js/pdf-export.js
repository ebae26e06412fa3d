// Save as PDF: the back end renders the open message from the same sanitised
// HTML the reading pane shows; the page only asks where to put the file.
'use strict';

const PdfExport = (() => {
  const { state } = State;
  const { toast } = Toast;
  const { call } = Call;
  const { localDate } = Format;
  const { savePdfAs } = MailTools;
  const { listedArgs } = MessageList;
  const { exportOpenArchivedPdf } = ArchiveBrowser;

  const PDF_SUBJECT_CHARS = 60;

  function twoDigits(n) {
    return (n < 10 ? '0' : '') + n;
  }

  // "{local date} {subject}.pdf": the subject keeps letters, digits, spaces and
  // dashes only, so the name is valid on every file system.
  function pdfFileName(envelope) {
    const seconds = envelope && envelope.date ? envelope.date : Math.floor(Date.now() / 1000);
    const day = localDate(seconds);
    const date = day.getFullYear() + '-' + twoDigits(day.getMonth() + 1) + '-' + twoDigits(day.getDate());
    let subject = String((envelope && envelope.subject) || '')
      .replace(/[^\p{L}\p{Nd} -]/gu, ' ')
      .replace(/\s+/g, ' ');
    subject = Array.from(subject).slice(0, PDF_SUBJECT_CHARS).join('').trim();
    return subject === '' ? date + '.pdf' : date + ' ' + subject + '.pdf';
  }

  async function exportAsPdf() {
    const msg = state.selected;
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
    await savePdfAs(pdfFileName(msg), (path) =>
      call('export_pdf', Object.assign({ accountId: msg.account_id, folder: msg.folder, uid: msg.uid, path }, listedArgs(msg)),
        { quiet: true }));
  }

  return { exportAsPdf, pdfFileName };
})();
