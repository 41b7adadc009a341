// Test fixture for the raw road's writer and object-stream expansion: a private work folder, a fresh
// engine with its temporary pages file, and helpers that record objects of an input built in the test.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "repair/pdfrepair.h"
#include "repair/runstate.h"

namespace rawroadtest {

inline QByteArray operator""_b(const char* s, size_t n) { return QByteArray(s, qsizetype(n)); }

inline PackedNumber packed(QByteArrayView text) { return PdfRepair::packDigits(text); }

inline QByteArray deflated(const QByteArray& data) {
  uLongf size = compressBound(uLong(data.size()));
  QByteArray out(qsizetype(size), '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
            uLong(data.size()), Z_BEST_COMPRESSION);
  out.resize(qsizetype(size));
  return out;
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

inline bool toolAvailable(const char* name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// Pages that qpdf (reconstructing the file's index) and pdfinfo find in a file; -1 when they fail.
inline int pagesSeenByOtherReaders(const QString& path) {
  const QString rebuilt = path + ".qpdf.pdf";
  QProcess qpdf;
  qpdf.start("qpdf", {path, rebuilt});
  qpdf.waitForFinished(60000);
  if (qpdf.exitStatus() != QProcess::NormalExit || (qpdf.exitCode() != 0 && qpdf.exitCode() != 3)) return -1;
  QProcess info;
  info.start("pdfinfo", {rebuilt});
  info.waitForFinished(60000);
  if (info.exitCode() != 0) return -1;
  for (const QByteArray& line : info.readAllStandardOutput().split('\n'))
    if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
  return -1;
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
