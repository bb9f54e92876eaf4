import { useMemo, type ReactNode } from "react";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { parseMarkdown, type MarkdownBlock } from "./parseMarkdown";
import { renderInline } from "./renderInline";
import "./markdown.css";

function renderBlock(block: MarkdownBlock, key: number): ReactNode {
  switch (block.type) {
    case "heading": {
      const Heading = `h${block.level}` as "h1";
      return <Heading key={key}>{renderInline(block.text)}</Heading>;
    }
    case "paragraph":
      return <p key={key}>{renderInline(block.text)}</p>;
    case "blockquote":
      return (
        <blockquote key={key}>
          {block.text.split("\n").map((line, index) => (
            <p key={index}>{renderInline(line)}</p>
          ))}
        </blockquote>
      );
    case "code":
      return (
        <pre key={key} data-language={block.language ?? undefined}>
          <code>{block.code}</code>
        </pre>
      );
    case "yaml":
      return (
        <div key={key} className="markdown-yaml-panel">
          {block.entries.map((entry, index) => (
            <div key={index}>
              <span className="markdown-yaml-key">{entry.key}</span>
              {entry.value !== "" && <p>{entry.value}</p>}
              {entry.items.length > 0 && (
                <ul>
                  {entry.items.map((item, itemIndex) => (
                    <li key={itemIndex}>{item}</li>
                  ))}
                </ul>
              )}
              {entry.continuations.map((line, lineIndex) => (
                <p key={lineIndex}>{line}</p>
              ))}
            </div>
          ))}
        </div>
      );
    case "list": {
      const List = block.ordered ? "ol" : "ul";
      return (
        <List key={key}>
          {block.items.map((item, index) => (
            <li key={index}>{renderInline(item)}</li>
          ))}
        </List>
      );
    }
    case "table":
      return (
        <div key={key} className="markdown-report-table-wrap">
          <table>
            <thead>
              <tr>
                {block.headers.map((header, index) => (
                  <th key={index}>{renderInline(header)}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {block.rows.map((row, rowIndex) => (
                <tr key={rowIndex}>
                  {block.headers.map((_, index) => (
                    <td key={index}>{renderInline(row[index] ?? "")}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    case "hr":
      return <hr key={key} />;
  }
}

export function renderMarkdown(markdown: string): ReactNode[] {
  return parseMarkdown(markdown).map(renderBlock);
}

// A Markdown document as elements; parsed and rendered again only when its text changes.
export function MarkdownView({ markdown, className }: { markdown: string; className?: string }) {
  const content = useMemo(() => renderMarkdown(markdown), [markdown]);
  return <div className={mergeClassNames(className)}>{content}</div>;
}
