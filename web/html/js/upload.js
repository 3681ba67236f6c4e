// Sends the chosen firmware image as a multipart POST to /upload, shows the
// progress of the sending, and then the camera's result page. The camera
// answers only when the whole image has been written (or refused), so the
// bar reaching 100 % is followed by a short wait for the flash.
(function () {
  'use strict';
  var form = document.getElementById('upload');
  var fileInput = document.getElementById('file');
  var submit = document.getElementById('submit');
  var box = document.getElementById('progress-box');
  var bar = document.getElementById('progress');
  var percent = document.getElementById('percent');
  var result = document.getElementById('result');

  function showProgress(loaded, total) {
    var p = total > 0 ? Math.floor(loaded * 100 / total) : 0;
    bar.value = p;
    percent.textContent = p + ' %';
  }

  // The camera's page is a short HTML fragment; its text is the verdict.
  function showResult(text, ok) {
    result.textContent = text;
    result.className = 'result ' + (ok ? 'success' : 'failure');
    result.dataset.outcome = ok ? 'success' : 'failure';
    submit.disabled = false;
  }

  function pageText(html) {
    var doc = new DOMParser().parseFromString(html, 'text/html');
    return (doc.body ? doc.body.textContent : html).trim();
  }

  form.addEventListener('submit', function (ev) {
    ev.preventDefault();
    var file = fileInput.files[0];
    if (!file) return;
    var data = new FormData();
    data.append('file', file, file.name);
    var xhr = new XMLHttpRequest();
    xhr.open('POST', '/upload');
    xhr.setRequestHeader('X-Parkcam-Page', '1');
    xhr.upload.addEventListener('progress', function (e) {
      if (e.lengthComputable) showProgress(e.loaded, e.total);
    });
    xhr.upload.addEventListener('load', function () {
      showProgress(1, 1);
      result.textContent = 'Writing to the flash...';
      result.className = 'result';
    });
    xhr.addEventListener('load', function () {
      var text = pageText(xhr.responseText);
      showResult(text || 'The camera gave no answer.', text === 'All upload success');
    });
    xhr.addEventListener('error', function () {
      showResult('The camera closed the connection: the upload failed.', false);
    });
    submit.disabled = true;
    box.hidden = false;
    showProgress(0, file.size);
    result.textContent = '';
    result.className = 'result';
    delete result.dataset.outcome;
    xhr.send(data);
  });
})();
