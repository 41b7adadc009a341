// Test fixture for the raw road's writer and object-stream expansion: a private work folder, a fresh
// engine with its temporary pages file, and helpers that record objects of an input built in the test.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cctype>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "pdfdoc/filters.h"
#include "repair/pdfrepair.h"
#include "repair/runstate.h"

namespace rawroadtest {

inline QByteArray operator""_b(const char* s, size_t n) { return QByteArray(s, qsizetype(n)); }

inline PackedNumber packed(QByteArrayView text) { return PdfRepair::packDigits(text); }

inline QByteArray deflated(QByteArrayView data) {
  const std::string z = pdf::FlateCompress(std::string_view(data.data(), size_t(data.size())));
  return QByteArray(z.data(), qsizetype(z.size()));
}

// An object stream object "N 0 obj" whose data is the given (already laid out) header and texts.
inline QByteArray objectStream(QByteArrayView number, QByteArrayView header, QByteArrayView texts) {
  const QByteArray data = header.toByteArray() + texts.toByteArray();
  const QByteArray z = deflated(data);
  return number.toByteArray() + " 0 obj\n<</Type/ObjStm/First " + QByteArray::number(header.size()) +
         "/Length " + QByteArray::number(z.size()) + "/Filter/FlateDecode>>\nstream\r\n" + z +
         "\r\nendstream\nendobj\n";
}

// An object stream laid out as writers do: "n1 off1 n2 off2 ... " and then the texts back to back.
inline QByteArray objectStream(QByteArrayView number, const std::vector<std::pair<QByteArray, QByteArray>>& objects) {
  QByteArray header, texts;
  for (const auto& [num, text] : objects) {
    header += num + " " + QByteArray::number(texts.size()) + " ";
    texts += text;
  }
  return objectStream(number, header, texts);
}

inline QByteArray inflated(QByteArrayView z) {
  const std::string data = pdf::FlateExpand(std::string_view(z.data(), size_t(z.size())));
  return QByteArray(data.data(), qsizetype(data.size()));
}

// qpdf writes "/Type /Page" with a blank, a form the expansion leaves to ordinary objects. Rewrites
// the texts inside a qpdf file's object streams to the compact "/Type/Page " that other writers use
// (same length, so the stream headers stay right).
inline QByteArray withCompactTypeKeys(QByteArray pdf) {
  for (qsizetype at = pdf.indexOf("/Type /ObjStm"); at >= 0; at = pdf.indexOf("/Type /ObjStm", at + 1)) {
    const qsizetype lengthKey = pdf.indexOf("/Length ", at) + 8;
    const qsizetype lengthEnd = pdf.indexOf(' ', lengthKey);
    const qsizetype data = pdf.indexOf("stream\n", at) + 7;
    const qsizetype length = pdf.mid(lengthKey, lengthEnd - lengthKey).toLongLong();
    QByteArray text = inflated(QByteArrayView(pdf).sliced(data, length));
    for (qsizetype t = text.indexOf("/Type /"); t >= 0; t = text.indexOf("/Type /", t)) {
      qsizetype nameEnd = t + 7;
      while (nameEnd < text.size() && std::isalpha(static_cast<unsigned char>(text[nameEnd]))) ++nameEnd;
      text.replace(t, nameEnd - t, "/Type/" + text.mid(t + 7, nameEnd - t - 7) + " ");
    }
    const QByteArray z = deflated(text);
    pdf.replace(data, length, z);
    pdf.replace(lengthKey, lengthEnd - lengthKey, QByteArray::number(z.size()));
  }
  return pdf;
}

// Makes the cross-reference unusable: the startxref offset points nowhere.
inline QByteArray withBrokenStartxref(QByteArray pdf) {
  const qsizetype at = pdf.lastIndexOf("startxref") + 10;
  return pdf.replace(at, pdf.indexOf('\n', at) - at, "999999");
}

// The cross-reference stream cut out of the file, or (overwrite) its bytes zeroed in place, as a lost
// sector leaves them.
inline QByteArray withXRefStreamDamaged(QByteArray pdf, bool overwrite) {
  const qsizetype key = pdf.lastIndexOf("/Type /XRef");
  if (key < 0) return pdf;
  const qsizetype start = pdf.lastIndexOf('\n', key) > 0 ? pdf.lastIndexOf('\n', pdf.lastIndexOf("obj", key)) + 1 : 0;
  const qsizetype end = pdf.indexOf("endobj", key) + 7;
  return overwrite ? pdf.replace(start, end - start, QByteArray(end - start, '\0')) : pdf.remove(start, end - start);
}

// `pdf` run through qpdf with the given arguments; empty when qpdf is missing or fails.
inline QByteArray throughQpdf(const QString& folder, const QByteArray& pdf, const QStringList& args) {
  QFile in(folder + "/qpdf-in.pdf");
  if (!in.open(QIODevice::WriteOnly) || in.write(pdf) != pdf.size()) return {};
  in.close();
  QProcess qpdf;
  qpdf.start("qpdf", args + QStringList{in.fileName(), folder + "/qpdf-out.pdf"});
  qpdf.waitForFinished(60000);
  if (qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0) return {};
  QFile out(folder + "/qpdf-out.pdf");
  return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

inline bool toolAvailable(const char* name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// Pages another reader finds in a file whose cross-reference does not describe it: pdfinfo (which
// rebuilds the index from the objects) on the file itself, after `qpdf --check` has read it without
// errors. -1 when either fails. (qpdf's own rebuild drops an object that ends the file right after
// "endobj", as a generated pages root can, so its rewrite of the file is not used for the count.)
inline int pagesSeenByOtherReaders(const QString& path) {
  QProcess qpdf;
  qpdf.start("qpdf", {"--check", path});
  qpdf.waitForFinished(60000);
  if (qpdf.exitStatus() != QProcess::NormalExit || (qpdf.exitCode() != 0 && qpdf.exitCode() != 3)) return -1;
  QProcess info;
  info.start("pdfinfo", {path});
  info.waitForFinished(60000);
  if (info.exitCode() != 0) return -1;
  for (const QByteArray& line : info.readAllStandardOutput().split('\n'))
    if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
  return -1;
}

// Object numbers defined more than once in a written file ("N 0 obj" at the start of a line): a
// reader keeps only one of the definitions, so each of these loses an object.
inline QList<QByteArray> numbersDefinedTwice(const QByteArray& pdf) {
  QHash<QByteArray, int> seen;
  QList<QByteArray> twice;
  for (qsizetype at = pdf.indexOf(" 0 obj"); at >= 0; at = pdf.indexOf(" 0 obj", at + 1)) {
    qsizetype start = at;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(pdf[start - 1]))) --start;
    if (start == at || (start > 0 && pdf[start - 1] != '\r' && pdf[start - 1] != '\n')) continue;
    if (++seen[pdf.mid(start, at - start)] == 2) twice.append(pdf.mid(start, at - start));
  }
  return twice;
}

class RawRoadTest : public ::testing::Test {
 protected:
  RawRoadTest() : oldTmp_(qgetenv("TMPDIR")) {}

  // Also run by table tests before each case: a fresh engine and run state.
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    qputenv("TMPDIR", tmp_.path().toLocal8Bit());
    ASSERT_TRUE(QDir().mkpath(workFolderPath()));
    g_outputFolder = workFolderPath();
    g_outputPaths.clear();
    g_pageCounts.clear();
    g_fileEncrypted = false;
    g_fileNotRepairable = false;
    g_abortRequested = false;
    g_saveMode = false;
    g_outputVersion.clear();
    g_catalogPagesNumber = 0;
    g_pagesFromObjectStreams = false;
    g_writeToTempPages = false;
    engine = std::make_unique<PdfRepair>();
  }

  void TearDown() override {
    engine.reset();
    g_abortRequested = false;
    qputenv("TMPDIR", oldTmp_);
  }

  QString inputPath() const { return tmp_.path() + "/input.pdf"; }

  // Hand-filled records: the input is served from memory and the temporary pages file is made here.
  void load(const QByteArray& bytes) {
    input = bytes;
    g_inputHandle.setData(bytes);
    engine->tempPagesFile = std::fopen(QFile::encodeName(workFolderPath() + "pages").constData(), "w+");
    ASSERT_NE(engine->tempPagesFile, nullptr);
  }

  // The record of "N 0 obj" in the input: start at its number, end before the line end after "endobj".
  ObjectSpan spanOf(QByteArrayView number) const {
    const QByteArray header = number.toByteArray() + " 0 obj";
    qsizetype start = input.startsWith(header) ? 0 : input.indexOf("\n" + header) + 1;
    EXPECT_GT(start, 0) << header.constData();
    const qsizetype j = input.indexOf("endobj", start) + 5;
    qsizetype lineEnd = j + 1;
    while (lineEnd < input.size() && input[lineEnd] != '\r' && input[lineEnd] != '\n') ++lineEnd;
    return ObjectSpan{packed(number), start, j + (lineEnd - (j + 1))};
  }
  QByteArray bytesOf(QByteArrayView number, int extra = 0) const {
    const ObjectSpan s = spanOf(number);
    return input.mid(s.start, s.end - s.start + 1 + extra);
  }

  void addOther(QByteArrayView number) { engine->otherObjects.append(spanOf(number)); }
  void addObjectStream(QByteArrayView number) { engine->objectStreams.append(spanOf(number)); }
  void addPage(QByteArrayView number) {
    const ObjectSpan s = spanOf(number);
    engine->pageObjects.append(ObjectRecord{s.objnum, s.start, 0, s.end});
    engine->pageNumbers.append(s.objnum);
  }
  void addNode(QByteArrayView number) {
    const ObjectSpan s = spanOf(number);
    engine->pagesNodes.append(ObjectRecord{s.objnum, s.start, 0, s.end});
    engine->appendTempPagesCopy(s.objnum, bytesOf(number, 1));
  }
  void setCatalog(QByteArrayView number, QByteArrayView pagesNumber) {
    const ObjectSpan s = spanOf(number);
    engine->catalogNumber = s.objnum;
    engine->catalogStart = s.start;
    engine->catalogEnd = s.end;
    g_catalogPagesNumber = pagesNumber.isEmpty() ? 0 : packed(pagesNumber);
  }
  // What the scan finds in a file of catalog 1, page tree node 2, pages 3 and 4 and other objects 5 and 6.
  void loadTree(const QByteArray& bytes) {
    load(bytes);
    setCatalog("1", "2");
    addNode("2");
    addPage("3");
    addPage("4");
    addOther("5");
    addOther("6");
  }

  // Writes `bytes` as the input file; returns its path.
  QString writeInput(const QByteArray& bytes) {
    input = bytes;
    QFile f(inputPath());
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    return inputPath();
  }

  // Writes `bytes` as the input file and runs the whole raw road (scan, decision, writer) over it.
  PdfRepair::RawOutcome repairRaw(const QByteArray& bytes) { return engine->scanRawFile(writeInput(bytes)); }

  // Runs the writer as the scan's decision does.
  bool write() {
    engine->readCatalog();
    return engine->writeRepairedFile(inputPath());
  }

  QByteArray written() const {
    QFile f(engine->outputPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir tmp_;
  QByteArray oldTmp_;
  QByteArray input;
  std::unique_ptr<PdfRepair> engine;
};

}  // namespace rawroadtest
