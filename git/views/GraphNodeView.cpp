#include "git/views/GraphNodeView.h"

#include <QPainter>

GraphNodeView::GraphNodeView(const RepoRowModel::GraphNode &node, QWidget *parent)
    : QWidget(parent), m_node(node)
{
    // 12 wide, the node moved down by 5 so it lines up with the hash line.
    setFixedSize(12, 5 + 10);
}

void GraphNodeView::paintEvent(QPaintEvent *)
{
    using Shape = RepoRowModel::GraphNode::Shape;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Every node's top sits 5 below the frame's top: the head ring is 10 high, the others 8.
    const double size = m_node.shape == Shape::headRing ? 10 : 8;
    const QPointF centre(width() / 2.0, 5 + size / 2);
    switch (m_node.shape) {
    case Shape::headRing:
        p.setPen(QPen(m_node.color, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 5 - 0.75, 5 - 0.75);
        p.setPen(Qt::NoPen);
        p.setBrush(m_node.color);
        p.drawEllipse(centre, 2.5, 2.5);
        break;
    case Shape::ring:
        p.setPen(QPen(m_node.color, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 4 - 0.75, 4 - 0.75);
        break;
    case Shape::dot:
        p.setPen(Qt::NoPen);
        p.setBrush(m_node.color);
        p.drawEllipse(centre, 4, 4);
        break;
    }
}
