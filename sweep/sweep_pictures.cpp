// The sweep's picture from its rows.
#include "sweep/sweep_pictures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "simulator/file_output.h"
#include "simulator/json.h"

#ifdef QUARVELIN_HAVE_PLOTTING
#include "plotting/parameter_panels.h"
#include "plotting/png_output.h"
#endif

namespace sweep {

#ifndef QUARVELIN_HAVE_PLOTTING

// Stands in for the drawing version below when the plotting headers are not compiled in: it
// touches no file and gives the reason as text, so a caller handles it like any other picture that
// could not be made.
std::string writeSweepPicture(const Study&, const ResultTable&, const std::string&,
                              const std::string& path) {
  return "this build draws no picture (it was made without cairo), so there is no " + path;
}

#else

namespace {

// Stands for a missing cell, a break in a line, a parameter with no matched value and a heat map
// cell without a run.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An absent column, a short row, an empty cell and unreadable text all give NaN rather than
// dropping the row, so index k means the same row in every vector built from the table. The bounds
// are tested before row[column] is read.
double cellNumber(const std::vector<std::string>& row, int column) {
  if (column < 0 || column >= static_cast<int>(row.size()) || row[column].empty()) return kNaN;
  auto value = simulator::json::parseNumberToken(row[column]);
  return value ? *value : kNaN;
}

// The value the other block has for a varied parameter: the base's controller value for a
// plant parameter and the other way round; NaN for one varied in both (always matched).
double matchedValue(const Study& study, const VariedParameter& v) {
  switch (v.target) {
    case Target::plant: return study.baseParameters.controller[v.parameter];
    case Target::controller: return study.baseParameters.plant[v.parameter];
    case Target::both: return kNaN;
  }
  return kNaN;
}

// Called only once matchedValue is known to be finite, so Target::both, which would be labelled as
// the plant's here, does not get this far.
std::string matchedLabel(const Study& study, const VariedParameter& v) {
  const char* other = v.target == Target::plant ? "controller" : "plant";
  return std::string("matched: ") + other + "'s " + v.parameter + " = " +
         simulator::json::formatNumber(matchedValue(study, v));
}

// std::unique removes only neighbouring equals, hence the sort first: {2, 1, 2} becomes {1, 2}.
std::vector<double> sortedUnique(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

std::string title(const Study& study, const std::string& metric) {
  return metric + " over " + std::to_string(study.runCount) + " runs of " + study.path;
}

}  // namespace

// Turns the table into one metric vector and one vector per varied parameter, all indexed by row,
// then fills either panels or a heat map from them and writes the resulting PNG bytes.
std::string writeSweepPicture(const Study& study, const ResultTable& table, const std::string& metric,
                              const std::string& path) {
  const int metricColumn = table.column(metric);
  std::vector<int> valueColumns;
  for (const VariedParameter& v : study.varied) valueColumns.push_back(table.column(v.column()));
  std::vector<double> metricValues;
  std::vector<std::vector<double>> parameterValues(study.varied.size());
  for (const auto& row : table.rows) {
    metricValues.push_back(cellNumber(row, metricColumn));
    for (std::size_t i = 0; i < study.varied.size(); ++i)
      parameterValues[i].push_back(cellNumber(row, valueColumns[i]));
  }
  const std::size_t n = metricValues.size();

  plotting::PngBytes png;
  // A heat map cell holds one number, so two grids qualify only with one sample per cell; with
  // more, several runs would compete for the same cell.
  const bool twoGrid = study.varied.size() == 2 && !study.varied[0].sampled &&
                       !study.varied[1].sampled && study.samples == 1;
  if (!twoGrid) {
    // one panel per varied parameter: the metric against it (a line over a grid's values when it
    // is the only one varied, dots otherwise)
    plotting::ParameterPanels panels;
    panels.title = title(study, metric);
    panels.columns = study.varied.size() <= 2 ? static_cast<int>(study.varied.size()) : 2;
    for (std::size_t i = 0; i < study.varied.size(); ++i) {
      const VariedParameter& v = study.varied[i];
      plotting::ParameterPlot plot;
      plot.size = study.varied.size() == 1 ? plotting::FigureSize{900, 600} : plotting::FigureSize{700, 480};
      plot.title = study.varied.size() == 1 ? "" : metric + " against " + v.column();
      plot.xLabel = v.column();
      plot.yLabel = metric;
      plot.logX = v.logarithmic;
      plotting::ParameterPlot::Line line;
      line.name = metric;
      line.style.dots = true;
      // the runs by the parameter's value; a single grid parameter's points joined
      std::vector<std::size_t> order(n);
      // Row indices are sorted, not the values, so each x keeps its own metric: values {3, 1, 2}
      // give the order 1, 2, 0.
      for (std::size_t k = 0; k < n; ++k) order[k] = k;
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return parameterValues[i][a] < parameterValues[i][b];
      });
      // With other varied parameters or several samples, one x can have many metric values, and a
      // joined line would zigzag between them.
      const bool joined = study.varied.size() == 1 && !v.sampled && study.samples == 1;
      for (std::size_t k : order) {
        line.x.push_back(parameterValues[i][k]);
        line.y.push_back(metricValues[k]);
        // Unjoined x values 1, 2 are stored as 1, NaN, 2, NaN.
        if (!joined) {
          line.x.push_back(kNaN);  // a break: dots only
          line.y.push_back(kNaN);
        }
      }
      // the matched run: every other varied parameter at its matched value too
      const double target = matchedValue(study, v);
      if (std::isfinite(target)) {
        for (std::size_t k = 0; k < n; ++k) {
          bool matched = true;
          for (std::size_t j = 0; j < study.varied.size(); ++j) {
            const double m = matchedValue(study, study.varied[j]);
            // A parameter varied in both blocks has a NaN match and sets no condition. The others
            // must equal the base value exactly, so a grid that steps past it marks nothing; the
            // first matching row wins.
            if (std::isfinite(m) && parameterValues[j][k] != m) matched = false;
          }
          if (matched) {
            plot.markedX = parameterValues[i][k];
            plot.markedY = metricValues[k];
            plot.markedLabel = matchedLabel(study, v);
            break;
          }
        }
      }
      plot.lines.push_back(std::move(line));
      panels.panels.push_back(std::move(plot));
    }
    png = plotting::pngBytes(panels);
  } else {
    // a heat map over the two grids
    plotting::HeatMap map;
    map.title = title(study, metric);
    map.xLabel = study.varied[1].column();
    map.yLabel = study.varied[0].column();
    map.valueLabel = metric;
    map.logX = study.varied[1].logarithmic;
    map.logY = study.varied[0].logarithmic;
    map.x = sortedUnique(study.varied[1].values);
    map.y = sortedUnique(study.varied[0].values);
    // Cells that no row fills stay NaN.
    map.values.assign(map.x.size() * map.y.size(), kNaN);
    for (std::size_t k = 0; k < n; ++k) {
      // The lookup is by exact equality, so a NaN or a value not in the grid gives an index equal
      // to the size, and the check below skips that row.
      auto ix = std::find(map.x.begin(), map.x.end(), parameterValues[1][k]) - map.x.begin();
      auto iy = std::find(map.y.begin(), map.y.end(), parameterValues[0][k]) - map.y.begin();
      // Stored row by row with x fastest: with 3 x values, ix = 2 and iy = 1 land at 1 * 3 + 2 =
      // 5.
      if (ix < static_cast<long>(map.x.size()) && iy < static_cast<long>(map.y.size()))
        map.values[static_cast<std::size_t>(iy) * map.x.size() + static_cast<std::size_t>(ix)] = metricValues[k];
    }
    map.markedX = matchedValue(study, study.varied[1]);
    map.markedY = matchedValue(study, study.varied[0]);
    map.markedLabel = "matched";
    png = plotting::pngBytes(map);
  }
  // Placed before the error return so that it runs whether or not the drawing succeeded.
  plotting::releaseFontCaches();
  if (!png.error.empty()) return png.error + ", so there is no " + path;
  std::string bytes(png.bytes.begin(), png.bytes.end());
  return simulator::files::writeWholeFile(path, bytes);
}

#endif

}  // namespace sweep
